# Sourced by the scripts of this folder: wine (or wine64) in $wine, or
# the script skips (exit 77) when neither is installed.
wine=$(command -v wine || command -v wine64 || true)
if [ -z "$wine" ]; then
  echo "SKIP: wine is not installed"
  exit 77
fi
