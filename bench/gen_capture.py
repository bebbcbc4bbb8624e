#!/usr/bin/env python3
"""Generator of realistic capture files for the MAILCONV benchmark.

A capture file is what the terminal saved while the user ran "lr" on an FBB
BBS: a capture stamp, the connect text, prompts, list headings and one line
per message in the BBS's fixed columns (number, type and status, size, to,
@ route, from, date/time, subject), with CR LF line ends.

The generator also writes the pattern lists of the benchmark's
configurations. Pattern entries use the pattern language of the converter
(stars, question marks, bracket sets) and are built so that the share of
hits is known in advance: a "hot" message line is crafted to hit one chosen
entry, every other ("cold") line is drawn from calls and words that no entry
can match. `check_vocabulary` proves the latter with a faithful copy of the
matcher, so the hit rates reported by the converter can be compared with
what was asked for.

Usage:
  gen_capture.py capture OUT --messages N [--exclude-hot F] [--fwd-hot F]
                 [--private F] [--width W] [--first N] [--seed S]
  gen_capture.py config OUT (none|mixed|fwd) --capture PATH --lists DIR
                 [--width W]
"""

import argparse
import random
import sys

MY_CALL = "QQ0ST"
BBS_CALL = "QQ0BBS"

# The list-line columns; the number column is `width` wide (6 on a BBS whose
# numbers have six digits, 7 once they have grown to seven).
LIST_FORMAT_TAIL = " P   IIIII TTTTTT BBBBBB FFFFFF MMDD      " + "S" * 31


def list_format(width):
    return "N" * width + LIST_FORMAT_TAIL


# ---------------------------------------------------------------- matcher


def match_pattern(text, pattern):
    """The converter's pattern rule, step by step (no backtracking)."""

    def match_at(seg, s):
        # The segment against the text from position s on (0-based); it
        # must match a beginning of that text.
        i = s
        j = 0
        while j < len(seg):
            c = seg[j]
            if c == "?":
                i += 1
                j += 1
            elif c == "[":
                close = seg.find("]", j + 1)
                if close < 0:
                    return False
                chars = seg[j + 1:close]
                if i >= len(text) or not chars or text[i] not in chars:
                    return False
                i += 1
                j = close + 1
            else:
                if i >= len(text) or text[i] != c:
                    return False
                i += 1
                j += 1
        return True

    i = 0
    p = 0
    while p < len(pattern):
        c = pattern[p]
        if c == "?":
            i += 1
            p += 1
        elif c == "*":
            if p == len(pattern) - 1:
                i = len(text)
                p += 1
                continue
            end = pattern.find("*", p + 1)
            if end < 0:
                end = len(pattern)
            seg = pattern[p + 1:end]
            k = len(seg)
            s = i
            while s + k <= len(text):
                if match_at(seg, s):
                    break
                s += 1
            else:
                return False
            i = s + k
            p = end
        elif c == "[":
            close = pattern.find("]", p + 1)
            if close < 0:
                return False
            chars = pattern[p + 1:close]
            if i >= len(text) or not chars or text[i] not in chars:
                return False
            i += 1
            p = close + 1
        else:
            if i >= len(text) or text[i] != c:
                return False
            i += 1
            p += 1
    return i >= len(text)


# --------------------------------------------------------- vocabularies

# Cold material: nothing here contains X, Y or Z in a call, and no subject
# word holds a hot keyword.
COLD_LETTERS = "ABCDEFGHIJKLM"
BULLETIN_TO = ["ALL", "SAT", "KEPS", "DX", "WX", "SWAP", "APRS", "TECH",
               "LINUX", "QRP", "PACKET", "CONTST", "HUMOUR", "TEST", "WP",
               "AMSAT", "HELP", "NEWS", "INFO", "LOCAL"]
ROUTES = ["WW", "EU", "QQNET", "QQEAST", "QQWEST", "QQ0BBS", "QQ1BBS",
          "QQNORD", "QQSUD", "AMSAT"]
COLD_WORDS = [
    "band", "plan", "update", "transponder", "times", "sked", "on", "sunday",
    "week", "old", "tnc", "to", "swap", "for", "a", "vhf", "rig", "storm",
    "warning", "the", "west", "news", "from", "node", "elements", "2-line",
    "set", "new", "digipeater", "hill", "club", "meeting", "in", "east",
    "region", "hf", "cheap", "test", "please", "ignore", "70cm", "valley",
    "my", "thoughts", "antennas", "part", "qsl", "info", "satellite", "pass",
    "switching", "supply", "noise", "fix", "repeater", "off", "air", "packet",
    "tools", "small", "board", "sprint", "reminder", "net", "control",
    "needed", "friday", "tracker", "firmware", "notes", "wanted", "12v",
    "power", "winter", "results", "your", "question", "field", "day",
    "plans", "testing", "mail", "client", "dipole", "and", "squirrel",
    "icy", "roads", "mountain", "report", "forwarding", "changes", "march",
    "help", "with", "igate", "setup", "coax", "loss", "table", "flea",
    "market", "saturday", "cubesat", "launch", "next", "Re:", "2m", "6m",
    "10m", "40m", "80m", "ssb", "cw", "ft8", "beacon", "log", "mast",
    "tower", "rotator", "cable", "feedline", "balun", "tuner", "amplifier",
]

# Hot keywords of the subject lists, 50 for each list; none is part of a
# cold word or of another keyword.
EXCL_KEYWORDS = [
    "FORSALE", "BUYNOW", "BARGAIN", "CHAINLETTER", "JOKEOFDAY", "HOROSCOPE",
    "LOTTERY", "PRIZEWIN", "SPAMALERT", "POLITICS", "FLAMEWAR", "RUMOUR",
    "GOSSIP", "RANTING", "OFFTOPIC", "CROSSPOST", "ECHOTEST", "PINGPONG",
    "LOOPBACK", "PROBEMSG", "BULKINFO", "MASSMAIL", "ADVERTS", "PROMOCODE",
    "DISCOUNT", "GIVEAWAY", "FREEBIE", "CLEARANCE", "AUCTIONS", "BIDDING",
    "WANTBUY", "PAWNSHOP", "TRADEIN", "RESELLER", "WHOLESALE", "COUPONS",
    "VOUCHERS", "REBATES", "CASHBACK", "JACKPOT", "BINGONITE", "RAFFLES",
    "TOMBOLA", "SWEEPSTAKE", "QUIZNIGHT", "TRIVIAQ", "PUZZLEQ", "RIDDLEQ",
    "CHESSMOVE", "GOBOARDQ",
]
FWD_KEYWORDS = [
    "KEPLERIAN", "OSCARPASS", "FOXHUNT", "DXPEDITION", "IOTAREF",
    "SOTAWKND", "POTAPARK", "CONTESTLOG", "QSOPARTY", "METEORSCAT",
    "AURORAWARN", "SPORADICE", "TROPODUCT", "EMEMOON", "GREYLINE",
    "SOLARFLUX", "KINDEX", "AINDEX", "PROPAGATE", "BEACONNET", "WSPRSPOT",
    "JT65WEAK", "RTTYTEST", "PSKSEVEN", "OLIVIAMODE", "HELLSCHR",
    "SSTVIMAGE", "FAXWEATHER", "NAVTEXQ", "AMTORLINK", "PACTORMODE",
    "WINLINKGW", "VARADATA", "ARDOPLINK", "AX25STACK", "NETROMNODE",
    "ROSEROUTE", "FLEXNETQ", "TCPIPGW", "JNOSTIPS", "LINFBBQ", "BPQSWITCH",
    "XROUTERQ", "KISSMODE", "TNCHACK", "DIGIPATH", "APRSISGW", "IGATELOG",
    "TRACKPATH", "SMARTBEAC",
]


def _call_tag(list_letter, k):
    # A six-character hot call, unique per list and index, with an X in
    # front so that no cold call (QQ + digit + letters A-M) can match.
    a = "ABCDEFGHIJ"[k // 10 % 10]
    d = str(k % 10)
    return "X" + list_letter + a + d, "X" + list_letter + a + d + "AB"


def call_entries(list_letter, prefixes):
    """50 call entries: (entry text, field, hot value that hits it)."""
    out = []
    for k in range(50):
        head, call = _call_tag(list_letter, k)
        form = k % 5
        if form == 0:
            body = head + "*"
        elif form == 1:
            body = head + "??"
        elif form == 2:
            body = "*" + head[1:] + "AB"
        elif form == 3:
            body = "[X]" + head[1:] + "*"
        else:
            body = head[:2] + "[" + head[2] + "Q]" + head[3] + "*"
        prefix = prefixes[k % len(prefixes)]
        field = {">": "to", "<": "from", "@": "route", "": "to"}[prefix]
        out.append((prefix + body, field, call))
    return out


def subject_entries(keywords):
    """50 subject entries: (entry text, keyword, form)."""
    out = []
    for k, kw in enumerate(keywords):
        form = k % 5
        if form == 0:
            entry = "*" + kw + "*"
        elif form == 1:
            entry = kw + "*"
        elif form == 2:
            entry = "*" + kw
        elif form == 3:
            entry = "*" + kw + "?*"
        else:
            entry = "[AR]E: " + kw + "*"
        out.append((entry, kw, form))
    return out


EXCLUDE = call_entries("E", [">", "<", "@", ""])
RECEIVE = call_entries("R", [">", "<", "@"])
EXCL_SUBJ = subject_entries(EXCL_KEYWORDS)
RX_SUBJECT = subject_entries(FWD_KEYWORDS)


def cold_calls():
    calls = []
    for d in "0123456789":
        for a in COLD_LETTERS:
            for b in COLD_LETTERS:
                calls.append("QQ" + d + a + b)
                calls.append("QQ" + d + a + b + "M")
    return calls


COLD_CALLS = cold_calls()


def check_vocabulary():
    """Fails loudly when a cold value could hit an entry, or a hot value
    misses the entry it was made for."""
    call_pats = [(e[1:] if e[:1] in "<>@" else e) for e, _, _ in
                 EXCLUDE + RECEIVE]
    cold_values = set(COLD_CALLS) | set(BULLETIN_TO) | set(ROUTES)
    cold_values.add(MY_CALL)
    for v in cold_values:
        for p in call_pats:
            if match_pattern(v, p):
                raise SystemExit(f"cold call {v} matches {p}")
    for e, _, call in EXCLUDE + RECEIVE:
        body = e[1:] if e[:1] in "<>@" else e
        if not match_pattern(call, body):
            raise SystemExit(f"hot call {call} misses {e}")
    keywords = EXCL_KEYWORDS + FWD_KEYWORDS
    if len(set(keywords)) != 100:
        raise SystemExit("keywords are not distinct")
    for kw in keywords:
        for other in keywords:
            if kw != other and kw in other:
                raise SystemExit(f"keyword {kw} is part of {other}")
        for w in COLD_WORDS:
            if kw in w.upper():
                raise SystemExit(f"keyword {kw} is part of {w}")
    rng = random.Random(7)
    for entries in (EXCL_SUBJ, RX_SUBJECT):
        for entry, kw, form in entries:
            for _ in range(20):
                s = hot_subject(rng, kw, form).strip().upper()
                if not match_pattern(s, entry):
                    raise SystemExit(f"hot subject {s!r} misses {entry}")


# ------------------------------------------------------------- capture


def cold_subject(rng):
    n = rng.randint(2, 6)
    s = " ".join(rng.choice(COLD_WORDS) for _ in range(n))
    s = s[:1].upper() + s[1:]
    return s[:31].rstrip()


def hot_subject(rng, kw, form):
    # The keyword is written in mixed case now and then: subjects compare
    # in upper case.
    word = kw if rng.random() < 0.5 else kw.capitalize()
    if form == 0:
        s = rng.choice(COLD_WORDS) + " " + word + " " + rng.choice(COLD_WORDS)
    elif form == 1:
        s = word + " " + rng.choice(COLD_WORDS)
    elif form == 2:
        s = rng.choice(COLD_WORDS) + " " + word
    elif form == 3:
        s = word + " " + rng.choice(COLD_WORDS)
    else:
        s = "Re: " + word + " " + rng.choice(COLD_WORDS)
    return s[:31]


def head_lines():
    return [
        "*** Connected to " + BBS_CALL,
        "",
        "Hello, welcome to the " + BBS_CALL + " mailbox.",
        "Last login: 21-Dec 19:02 - 3 new personal messages.",
        "",
    ]


PROMPT = BBS_CALL + " BBS (A,B,C,D,F,G,H,I,J,K,L,M,N,O,R,S,T,U,V,W,X,Y,Z) >"
HEADING = "Msg#   TSLD Size To    @ BBS   From   Date/Time Subject"


def message_line(width, num, typ, stat, size, to, route, frm, mm, dd, hh, mi,
                 subject):
    return (f"{num:<{width}} {typ}{stat}  {size:>5} {to:<6}"
            f"{'@' if route else ' '}{route:<6} {frm:<6} "
            f"{mm:02d}{dd:02d}/{hh:02d}{mi:02d} {subject}").rstrip()


def generate(out, messages, width=7, first=None, seed=1, exclude_hot=0.0,
             fwd_hot=0.0, private=0.0, marker=True, block=5000):
    """Writes a capture with `messages` message lines (ascending numbers,
    a few gaps) and returns (lines written, message lines, highest number).

    exclude_hot / fwd_hot: share of message lines crafted to hit one entry of
    the exclude lists / the autoforward lists. private: share addressed to
    MY_CALL. Every `block` message lines the user typed "lr" again.
    """
    rng = random.Random(seed)
    if first is None:
        first = 10 ** (width - 1)
    room = 10 ** width - first - messages
    if room < 0:
        raise SystemExit("message numbers do not fit the number column")
    gap_budget = min(room, messages // 20)
    lines = []
    if marker:
        lines.append("[File captured: 22.12.2026 01:00:00]")
    lines += head_lines()
    lines += [PROMPT, "lr", HEADING]
    count = len(lines)
    num = first - 1
    mm, dd = 1, 1
    per_day = max(1, messages // 330)
    buf = []
    calls = COLD_CALLS
    # Subjects come from a pool: drawing words for every line would make
    # the generator the slow part of the benchmark.
    subjects = [cold_subject(rng) for _ in range(8192)]
    r = rng.random  # indexes from r() keep the generator quick

    def pick(seq):
        return seq[int(r() * len(seq))]

    sizes = ((20, 980), (1000, 9000), (10000, 90000))
    for n in range(messages):
        if n and n % block == 0:
            buf += ["", PROMPT, "lr", HEADING]
        step = 1
        if gap_budget > 0 and r() < 0.04:
            step += 1
            gap_budget -= 1
        num += step
        if n and n % per_day == 0:
            dd += 1
            if dd > 28:
                dd = 1
                mm = mm % 12 + 1
        hh = int(r() * 24)
        mi = int(r() * 60)
        low, span = pick(sizes)
        size = low + int(r() * span)
        frm = pick(calls)
        if r() < private:
            typ, stat = "P", pick("YNF")
            to, route = MY_CALL, BBS_CALL
            subject = pick(subjects)
        else:
            typ, stat = "B", "$"
            to = pick(BULLETIN_TO)
            route = pick(ROUTES)
            subject = pick(subjects)
            if r() < 0.08:
                typ, stat = "P", pick("YNF")
                to = pick(calls)
                route = BBS_CALL
            h = r()
            if h < exclude_hot + fwd_hot:
                excl = h < exclude_hot
                if r() < 0.5:
                    _, field, call = pick(EXCLUDE if excl else RECEIVE)
                    if field == "to":
                        to = call
                    elif field == "from":
                        frm = call
                    else:
                        route = call
                else:
                    _, kw, form = pick(EXCL_SUBJ if excl else RX_SUBJECT)
                    subject = hot_subject(rng, kw, form)
        buf.append(message_line(width, num, typ, stat, size, to, route, frm,
                                mm, dd, hh, mi, subject))
        if len(buf) >= 20000:
            lines += buf
            count += len(buf)
            buf = []
            out.write(("\r\n".join(lines) + "\r\n").encode("ascii"))
            lines = []
    lines += buf
    count += len(buf)
    lines += ["", PROMPT, "b", "*** Disconnected"]
    count += 4
    # Everything generated is ASCII (the cp437 codec would be slow).
    out.write(("\r\n".join(lines) + "\r\n").encode("ascii"))
    return count, messages, num


# -------------------------------------------------------------- configs


def _list(name, entries):
    if not entries:
        return f"{name} = ()\n"
    body = ",\n   ".join(f'"{e}"' for e in entries)
    return f"{name} = (\n   {body})\n"


def config_text(kind, capture, lists, width=7, silent=0):
    """The configuration of one benchmark kind: none (empty pattern lists),
    mixed (50 entries in each of the four lists), fwd (autoforward lists
    only, so that every header stays in the BBS list)."""
    text = [
        "# MAILCONV benchmark configuration (" + kind + ")\n",
        "DefaultConfig = YES\n",
        f'MyCall = "{MY_CALL}"\n',
        f'BBSCall = "{BBS_CALL}"\n',
        f'ListFile = "{capture}"\n',
        f'ListDir = "{lists}"\n',
        f'ListFormat = "{list_format(width)}"\n',
        f"Silent = {silent}\n",
    ]
    if kind == "mixed":
        text += [_list("Receive", [e for e, _, _ in RECEIVE]),
                 _list("RXSubject", [e for e, _, _ in RX_SUBJECT]),
                 _list("Exclude", [e for e, _, _ in EXCLUDE]),
                 _list("ExclSubj", [e for e, _, _ in EXCL_SUBJ])]
    elif kind == "fwd":
        text += [_list("Receive", [e for e, _, _ in RECEIVE]),
                 _list("RXSubject", [e for e, _, _ in RX_SUBJECT])]
    elif kind != "none":
        raise SystemExit("unknown configuration kind " + kind)
    return "".join(text)


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawTextHelpFormatter)
    sub = ap.add_subparsers(dest="cmd", required=True)
    c = sub.add_parser("capture", help="write a capture file")
    c.add_argument("out")
    c.add_argument("--messages", type=int, required=True)
    c.add_argument("--width", type=int, default=7)
    c.add_argument("--first", type=int)
    c.add_argument("--seed", type=int, default=1)
    c.add_argument("--exclude-hot", type=float, default=0.0)
    c.add_argument("--fwd-hot", type=float, default=0.0)
    c.add_argument("--private", type=float, default=0.0)
    c.add_argument("--no-marker", action="store_true")
    g = sub.add_parser("config", help="write a configuration file")
    g.add_argument("out")
    g.add_argument("kind", choices=["none", "mixed", "fwd"])
    g.add_argument("--capture", required=True)
    g.add_argument("--lists", required=True)
    g.add_argument("--width", type=int, default=7)
    sub.add_parser("check", help="check the vocabularies against the lists")
    args = ap.parse_args(argv)
    if args.cmd == "capture":
        with open(args.out, "wb") as f:
            lines, msgs, last = generate(
                f, args.messages, args.width, args.first, args.seed,
                args.exclude_hot, args.fwd_hot, args.private,
                not args.no_marker)
        print(f"{lines} lines, {msgs} message lines, highest number {last}")
    elif args.cmd == "config":
        with open(args.out, "w", encoding="cp437", newline="\r\n") as f:
            f.write(config_text(args.kind, args.capture, args.lists,
                                args.width))
    else:
        check_vocabulary()
        print("vocabularies ok")


if __name__ == "__main__":
    main(sys.argv[1:])
