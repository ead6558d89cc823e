#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need, plus any
# further packages named as arguments (the sanitizer and fuzzing scripts name theirs).
# Non-interactive and idempotent: packages already present are left alone.
set -euo pipefail

packages=(
  build-essential cmake ccache pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libutfcpp-dev libsqlite3-dev libicu-dev
  libboost-dev libboost-regex-dev
  dpkg-dev
  python3
  # the Python package and its plug-in bridge: the binding, the date functions, corpora on Dask
  python3-dev pybind11-dev python3-dateutil python3-dask python3-distributed python3-pytest
  python3-venv python3-pip
  # Dask's dataframes, which vexlan.dask reads texts from and writes records to
  python3-pandas
  # the full English language package: Apertium's analyser, lt-print, Lingua::EN::Tagger's tables, Hunspell's names,
  # WordNet's word classes
  apertium-eng-spa lttoolbox-dev liblingua-en-tagger-perl hunspell-en-us wordnet-base
  # the rule workload bench's lexicon padding: German, French and Dutch words absent from its text
  wngerman wfrench wdutch
  # and its place names: the subdivisions and countries of iso-codes, the cities of the time zones
  iso-codes tzdata
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

packages+=("$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# --- OpenFst -------------------------------------------------------------------------
# The engine compiles OpenFst's library itself (cmake/OpenFst.cmake) so that OpenFst's
# diagnostics go through the engine's own log-message class; the binary libfst cannot be
# used. The source comes from Debian's own source package and stays outside the repo:
# ${VEXLAN_OPENFST_DIR:-/opt/vexlan-deps/openfst}/openfst-<version>/.
openfst_dir="${VEXLAN_OPENFST_DIR:-/opt/vexlan-deps/openfst}"
openfst_stamp="$openfst_dir/.fetched"

# Adds deb-src entries mirroring the machine's deb entries, in a file of our own, unless
# some source entry is configured already. Both apt formats are read: deb822 stanzas
# (*.sources) and one-line entries (sources.list, *.list).
enable_deb_src() {
  local configs=() f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && configs+=("$f")
  done
  [ "${#configs[@]}" -gt 0 ] || { echo "install-deps: no apt sources configured" >&2; return 1; }
  if grep -qsE '^[[:space:]]*(deb-src[[:space:]]|Types:.*[[:space:]]deb-src([[:space:]]|$))' "${configs[@]}"; then
    return 0
  fi
  local deb822=() oneline=()
  for f in "${configs[@]}"; do
    case "$f" in *.sources) deb822+=("$f") ;; *) oneline+=("$f") ;; esac
  done
  if [ "${#deb822[@]}" -gt 0 ]; then
    # Paragraph mode: one stanza per record; continuation lines stay with their field.
    awk 'BEGIN { RS = ""; ORS = "" }
      {
        n = split($0, line, "\n"); types = 0; enabled = 1; out = ""
        for (i = 1; i <= n; i++) {
          if (line[i] ~ /^#/) continue
          if (line[i] ~ /^Types:/) { if (line[i] ~ /[[:space:]]deb([[:space:]]|$)/) types = 1; continue }
          if (line[i] ~ /^Enabled:[[:space:]]*no/) enabled = 0
          out = out line[i] "\n"
        }
        if (types && enabled) print "Types: deb-src\n" out "\n"
      }' "${deb822[@]}" | $SUDO tee /etc/apt/sources.list.d/vexlan-deb-src.sources >/dev/null
  fi
  if [ "${#oneline[@]}" -gt 0 ]; then
    local entries
    entries="$(grep -hE '^[[:space:]]*deb[[:space:]]' "${oneline[@]}" | sed -E 's/^([[:space:]]*)deb/\1deb-src/' || true)"
    if [ -n "$entries" ]; then
      printf '%s\n' "$entries" | $SUDO tee /etc/apt/sources.list.d/vexlan-deb-src.list >/dev/null
    fi
  fi
}

openfst_fetched() {
  [ -f "$openfst_stamp" ] && [ -f "$openfst_dir/$(cat "$openfst_stamp")/src/include/fst/fst.h" ]
}

if ! openfst_fetched; then
  if ! apt-cache showsrc openfst 2>/dev/null | grep -q '^Package: openfst'; then
    enable_deb_src
    $SUDO apt-get update -q
  fi
  $SUDO mkdir -p "$openfst_dir"
  if [ "$(id -u)" -ne 0 ]; then $SUDO chown "$(id -u):$(id -g)" "$openfst_dir"; fi
  # Unpack beside the final place and move in only a complete tree, so an interrupted
  # run is simply repeated.
  work="$(mktemp -d "$openfst_dir/.fetch.XXXXXX")"
  # The fetch runs as the calling user: apt's _apt sandbox user cannot enter the private folder.
  (cd "$work" && apt-get source -q -o APT::Sandbox::User="$(id -un)" openfst)
  src="$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'openfst-*' | head -n 1)"
  [ -n "$src" ] && [ -f "$src/src/include/fst/fst.h" ] || {
    echo "install-deps: apt-get source openfst gave no OpenFst tree" >&2
    exit 1
  }
  rm -rf "$openfst_dir/$(basename "$src")"
  mv "$src" "$openfst_dir/"
  rm -rf "$work"
  basename "$src" >"$openfst_stamp"
fi

# --- the tag trigram model of the full English package --------------------------------
# Festival's part-of-speech model (package festlex-poslex) holds the tag trigram counts the
# English package's tagger uses. The package depends on Festival itself, which nothing here
# needs: only its files are unpacked, into ${VEXLAN_FESTLEX_DIR:-/opt/vexlan-deps/festlex}.
festlex_dir="${VEXLAN_FESTLEX_DIR:-/opt/vexlan-deps/festlex}"
festlex_model="$festlex_dir/usr/share/festival/dicts/wsj.wp39.tri.ngrambin"
if [ ! -f "$festlex_model" ]; then
  $SUDO mkdir -p "$festlex_dir"
  if [ "$(id -u)" -ne 0 ]; then $SUDO chown "$(id -u):$(id -g)" "$festlex_dir"; fi
  work="$(mktemp -d "$festlex_dir/.fetch.XXXXXX")"
  (cd "$work" && apt-get download -q -o APT::Sandbox::User="$(id -un)" festlex-poslex)
  deb="$(find "$work" -maxdepth 1 -name 'festlex-poslex_*.deb' | head -n 1)"
  [ -n "$deb" ] || { echo "install-deps: apt-get download festlex-poslex gave no package" >&2; exit 1; }
  dpkg-deb -x "$deb" "$festlex_dir"
  rm -rf "$work"
fi

# --- wink-nlp, a peer of the command-line benchmark ------------------------------------
# From npm, for the whole machine (bench/real_run/wink_run.js finds npm's global folder); the
# benchmark's wink row skips where node or npm is missing, so this step does too.
wink_packages=(wink-nlp@2.4.0 wink-eng-lite-web-model@1.8.1)
if command -v npm >/dev/null 2>&1 && command -v node >/dev/null 2>&1; then
  wink_root="$(npm root -g)"
  if [ ! -f "$wink_root/wink-nlp/package.json" ] || [ ! -f "$wink_root/wink-eng-lite-web-model/package.json" ]; then
    # The registry may be out of reach (an offline machine): the row then skips, the rest stands.
    $SUDO npm install --global --no-fund --no-audit "${wink_packages[@]}" ||
      echo "install-deps: npm could not install wink-nlp: the benchmark's wink-nlp row will skip" >&2
  fi
else
  echo "install-deps: no node and npm: the benchmark's wink-nlp row will skip" >&2
fi
