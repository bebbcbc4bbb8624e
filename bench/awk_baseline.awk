# The benchmark's baseline: the plainest one-pass conversion a script can
# do. It cuts every line of a capture into the columns of a ListFormat
# layout and appends, for every line whose number column begins with a
# digit, one fixed 80-byte header record (status byte 0, number, type, size
# right-aligned, to, "@" unless the route column is blank, route, from,
# date YYMMDD, subject) to the output file. No number rule, no counters, no
# patterns, no marks, no private mail: what is left of the converter's
# work once everything but the cutting and the writing is taken away.
#
#   awk -v format="NNNNNNN P   IIIII ..." -v out=OUT.LST -v year=26 \
#       -f bench/awk_baseline.awk CAPTURE
#
# Lines end in CR LF. A letter found in one run of the layout (as in every
# layout of the benchmark) is cut with one substr; one found in several
# runs is gathered run by run.

BEGIN {
  RS = "\r\n"
  letters = "NPITBFYMDS"
  for (k = 1; k <= 10; ++k) runs[k] = 0
  for (i = 1; i <= length(format); ++i) {
    k = index(letters, substr(format, i, 1))
    if (k == 0) continue
    if (runs[k] > 0 && start[k, runs[k]] + width[k, runs[k]] == i) {
      ++width[k, runs[k]]
    } else {
      ++runs[k]
      start[k, runs[k]] = i
      width[k, runs[k]] = 1
    }
  }
  gathered = 0
  for (k = 1; k <= 10; ++k) {
    if (runs[k] > 1) gathered = 1
    # An absent letter: an empty cut.
    if (runs[k] == 0) { start[k, 1] = 1; width[k, 1] = 0 }
  }
  sN = start[1, 1]; wN = width[1, 1]; sP = start[2, 1]; wP = width[2, 1]
  sI = start[3, 1]; wI = width[3, 1]; sT = start[4, 1]; wT = width[4, 1]
  sB = start[5, 1]; wB = width[5, 1]; sF = start[6, 1]; wF = width[6, 1]
  sY = start[7, 1]; wY = width[7, 1]; sM = start[8, 1]; wM = width[8, 1]
  sD = start[9, 1]; wD = width[9, 1]; sS = start[10, 1]; wS = width[10, 1]
  no_route = sprintf("%" wB "s", "")
  printf "" > out
}

function column(k,    r, text) {
  text = ""
  for (r = 1; r <= runs[k]; ++r) text = text substr($0, start[k, r], width[k, r])
  return text
}

{
  if (gathered) {
    n = column(1); p = column(2); i = column(3); t = column(4)
    b = column(5); f = column(6); y = column(7); m = column(8)
    d = column(9); s = column(10)
  } else {
    n = substr($0, sN, wN)
  }
  if (n !~ /^ *[0-9]/) next
  if (!gathered) {
    p = substr($0, sP, wP); i = substr($0, sI, wI); t = substr($0, sT, wT)
    b = substr($0, sB, wB); f = substr($0, sF, wF); y = substr($0, sY, wY)
    m = substr($0, sM, wM); d = substr($0, sD, wD); s = substr($0, sS, wS)
  }
  if (y == "") y = year
  printf "%c%-7.7s%-1.1s%7.7s %-6.6s%1s%-6.6s %-6.6s %-2.2s%-2.2s%-2.2s %-35.35s", \
      0, n, p, i, t, b == no_route ? " " : "@", b, f, y, m, d, s > out
}
