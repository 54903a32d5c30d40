#!/usr/bin/env bash
# Builds the libraries the programs link — zlib with minizip, TinyXML, JsonCpp, OpenSSL's libcrypto,
# libcurl and Zydis' instruction decoder — as static libraries for one mingw-w64 target, from Debian
# source packages.
#
#   deps/build.sh x86_64-w64-mingw32|i686-w64-mingw32
#
# The result is a prefix (include/, lib/) in ${TAVIMEROKA_DEPS_CACHE:-$HOME/.cache/tavimeroka-deps},
# named after the target and a hash of these recipes, the source versions and the compiler. A
# complete prefix is used as it is. The prefix is the last line on stdout; progress goes to stderr.
# Both targets may be built at once; downloads and builds of one prefix are serialised by locks.
# DEPS_KEEP_WORK=1 keeps the build folder of a failed build for a look at its logs.
set -euo pipefail
shopt -s nullglob

# Source packages, pinned to versions of the main suite. A version the mirror no longer serves falls
# back to the one apt offers now, with a warning, so that a moved mirror does not stop a build.
PINNED=(
  zlib=1:1.2.13.dfsg-1
  tinyxml=2.6.2-6+deb12u1
  libjsoncpp=1.9.5-4
  openssl=3.0.17-1~deb12u2
  curl=7.88.1-10+deb12u15
  zydis=4.0.0-1
)

# Zydis' decoder calls no function of Zycore, only its headers. They come from the zycore-c source
# package, or, where the mirror does not serve that, from the headers-only libzycore-dev package
# built from it; either is pinned with the same fall-back as above.
ZYCORE_SOURCE=zycore-c=1.4.1-1
ZYCORE_HEADERS=libzycore-dev=1.4.1-1

say() { printf 'deps: %s\n' "$*" >&2; }
warn() { printf 'deps: WARNING: %s\n' "$*" >&2; }
die() {
  printf 'deps: ERROR: %s\n' "$*" >&2
  exit 1
}

[[ $# -eq 1 ]] || die "usage: deps/build.sh x86_64-w64-mingw32|i686-w64-mingw32"
TRIPLET=$1
case "$TRIPLET" in
  x86_64-w64-mingw32) OPENSSL_TARGET=mingw64 ;;
  i686-w64-mingw32) OPENSSL_TARGET=mingw ;;
  *) die "unknown target '$TRIPLET' (x86_64-w64-mingw32 or i686-w64-mingw32)" ;;
esac

DEPS_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
CACHE=${TAVIMEROKA_DEPS_CACHE:-$HOME/.cache/tavimeroka-deps}
SOURCES=$CACHE/sources
CC=$TRIPLET-gcc-posix
CXX=$TRIPLET-g++-posix
AR=$TRIPLET-ar
JOBS=$(nproc)

# Ninja files and OpenSSL's Configure cannot take every character in a path.
[[ $CACHE == /* && $CACHE != *[[:space:]\$:\'\"]* ]] ||
  die "the cache folder must be an absolute path without spaces, quotes, '\$' or ':' ($CACHE)"
if ! command -v "$CC" >/dev/null || ! command -v "$CXX" >/dev/null; then
  arch=${TRIPLET%%-*}
  die "$CC / $CXX not found: install g++-mingw-w64-${arch//_/-}-posix"
fi
mkdir -p "$SOURCES" "$CACHE/builds" "$CACHE/locks"

# ---------------------------------------------------------------------------------------------
# Sources: one folder per source package version in $SOURCES, shared by both targets.

declare -A RESOLVED # package name -> source base name (NAME_VERSION without epoch)

source_base() { printf '%s_%s' "$1" "${2#*:}"; }

# Prints the .dsc base name apt would download for WANTED (NAME or NAME=VERSION); fails if none.
apt_source_base() {
  local empty uris
  empty=$(mktemp -d "$SOURCES/.query.XXXXXX")
  uris=$(cd "$empty" && apt-get source --only-source --print-uris -qq "$1" 2>/dev/null) || true
  rmdir "$empty"
  uris=$(printf '%s\n' "$uris" | awk '$2 ~ /\.dsc$/ { sub(/\.dsc$/, "", $2); print $2; exit }')
  [[ -n $uris ]] || return 1
  printf '%s\n' "$uris"
}

# Downloads the source package WANTED into $SOURCES/BASE unless it is there already; fails (with
# apt's words on stderr) when the mirror does not serve its files.
try_download_source() {
  local wanted=$1 base=$2 tmp
  [[ -f $SOURCES/$base/.complete ]] && return 0
  say "downloading source package $wanted"
  tmp=$(mktemp -d "$SOURCES/.fetch.XXXXXX")
  if ! (cd "$tmp" && apt-get source --only-source --download-only -qq "$wanted") >"$tmp.log" 2>&1 ||
    [[ ! -f $tmp/$base.dsc ]]; then
    cat "$tmp.log" >&2
    rm -rf "$tmp" "$tmp.log"
    return 1
  fi
  rm -rf "${SOURCES:?}/$base" "$tmp.log"
  mv "$tmp" "$SOURCES/$base"
  touch "$SOURCES/$base/.complete"
}

download_source() {
  try_download_source "$1" "$2" ||
    die "could not download source package $1 (is a deb-src entry configured and 'apt-get update' run?)"
}

# Prints the base name (NAME_VERSION without epoch) of the binary package WANTED that apt would
# download; fails if none.
apt_binary_base() {
  local name=${1%%=*} version
  if [[ $1 == *=* ]]; then
    version=$(apt-cache show "$1" 2>/dev/null | awk '/^Version:/ { print $2; exit }')
  else
    version=$(apt-cache policy "$name" 2>/dev/null | awk '/Candidate:/ { print $2; exit }')
  fi
  [[ -n $version && $version != "(none)" ]] || return 1
  source_base "$name" "$version"
}

# Downloads the binary package WANTED and unpacks its files into $SOURCES/BASE/files.
download_binary() {
  local wanted=$1 base=$2 tmp deb
  [[ -f $SOURCES/$base/.complete && -d $SOURCES/$base/files ]] && return 0
  say "downloading package $wanted"
  tmp=$(mktemp -d "$SOURCES/.fetch.XXXXXX")
  if ! (cd "$tmp" && apt-get download -qq "$wanted") >"$tmp.log" 2>&1; then
    cat "$tmp.log" >&2
    rm -rf "$tmp" "$tmp.log"
    die "could not download package $wanted (has 'apt-get update' run?)"
  fi
  deb=("$tmp"/*.deb)
  [[ ${#deb[@]} -eq 1 ]] || die "apt-get download $wanted did not bring one .deb"
  dpkg-deb -x "${deb[0]}" "$tmp/files"
  rm -rf "${SOURCES:?}/$base" "$tmp.log"
  mv "$tmp" "$SOURCES/$base"
  touch "$SOURCES/$base/.complete"
}

resolve_sources() {
  local entry name version base missing=()
  for entry in "${PINNED[@]}"; do
    name=${entry%%=*}
    version=${entry#*=}
    base=$(source_base "$name" "$version")
    if [[ -f $SOURCES/$base/.complete ]]; then
      RESOLVED[$name]=$base
    else
      missing+=("$entry")
    fi
  done
  [[ ${#missing[@]} -eq 0 ]] && return 0

  command -v apt-get >/dev/null || die "apt-get is needed to fetch Debian source packages"
  exec 8>"$CACHE/locks/sources"
  flock 8
  for entry in "${missing[@]}"; do
    name=${entry%%=*}
    version=${entry#*=}
    if base=$(apt_source_base "$entry"); then
      download_source "$entry" "$base"
    else
      base=$(apt_source_base "$name") ||
        die "no source package '$name' is served: configure a deb-src entry and run 'apt-get update'"
      warn "$name $version is no longer served; using ${base#"${name}"_} instead"
      download_source "$name" "$base"
    fi
    RESOLVED[$name]=$base
  done
  exec 8>&-
}

# Sets RESOLVED[zycore] to a pinned download already in $SOURCES: the source package's base, or
# "deb:" and the headers package's base.
cached_zycore() {
  local base
  base=$(source_base "${ZYCORE_SOURCE%%=*}" "${ZYCORE_SOURCE#*=}")
  if [[ -f $SOURCES/$base/.complete ]]; then
    RESOLVED[zycore]=$base
    return 0
  fi
  base=$(source_base "${ZYCORE_HEADERS%%=*}" "${ZYCORE_HEADERS#*=}")
  [[ -f $SOURCES/$base/.complete && -d $SOURCES/$base/files ]] || return 1
  RESOLVED[zycore]=deb:$base
}

resolve_zycore() {
  cached_zycore && return 0
  command -v apt-get >/dev/null || die "apt-get is needed to fetch Debian packages"
  exec 8>"$CACHE/locks/sources"
  flock 8
  # The other target's build may have fetched it while this one waited.
  if cached_zycore; then
    exec 8>&-
    return 0
  fi
  local wanted base tried=""
  for wanted in "$ZYCORE_SOURCE" "${ZYCORE_SOURCE%%=*}"; do
    base=$(apt_source_base "$wanted") || continue
    [[ $base != "$tried" ]] || continue
    tried=$base
    if try_download_source "$wanted" "$base"; then
      [[ $wanted == *=* ]] || warn "$ZYCORE_SOURCE is no longer served; using ${base#*_} instead"
      RESOLVED[zycore]=$base
      exec 8>&-
      return 0
    fi
  done
  warn "the source package ${ZYCORE_SOURCE%%=*} is not served; taking Zycore's headers from ${ZYCORE_HEADERS%%=*}"
  if base=$(apt_binary_base "$ZYCORE_HEADERS"); then
    download_binary "$ZYCORE_HEADERS" "$base"
  else
    base=$(apt_binary_base "${ZYCORE_HEADERS%%=*}") ||
      die "neither ${ZYCORE_SOURCE%%=*} nor ${ZYCORE_HEADERS%%=*} is served: run 'apt-get update'"
    warn "$ZYCORE_HEADERS is no longer served; using ${base#*_} instead"
    download_binary "${ZYCORE_HEADERS%%=*}" "$base"
  fi
  RESOLVED[zycore]=deb:$base
  exec 8>&-
}

resolve_sources
resolve_zycore

# ---------------------------------------------------------------------------------------------
# The prefix: reused when its stamp, written last, is there.

hash_inputs() {
  local entry
  printf 'target %s\ncompiler %s\n' "$TRIPLET" "$("$CC" -dumpfullversion)"
  for entry in "${PINNED[@]}"; do
    printf 'source %s\n' "${RESOLVED[${entry%%=*}]}"
  done
  printf 'zycore %s\n' "${RESOLVED[zycore]}"
  (cd "$DEPS_DIR" && find . -maxdepth 1 -type f \( -name '*.sh' -o -name '*.cmake' \) -print0 &&
    find ./patches -type f -print0 2>/dev/null) | LC_ALL=C sort -z | (cd "$DEPS_DIR" && xargs -0 sha256sum)
}

HASH=$(hash_inputs | sha256sum | cut -c1-16)
PREFIX=$CACHE/$TRIPLET-$HASH
if [[ -f $PREFIX/.complete ]]; then
  printf '%s\n' "$PREFIX"
  exit 0
fi

exec 9>"$CACHE/locks/$TRIPLET-$HASH"
if ! flock -n 9; then
  say "waiting for another build of $PREFIX"
  flock 9
fi
if [[ -f $PREFIX/.complete ]]; then
  printf '%s\n' "$PREFIX"
  exit 0
fi

# Holding the lock, any build folder of this prefix is left over from a build that was killed.
rm -rf "${CACHE:?}/builds/$TRIPLET-$HASH".*
WORK=$(mktemp -d "$CACHE/builds/$TRIPLET-$HASH.XXXXXX")
STAGE=$WORK/prefix
BACKGROUND=()
finish() {
  local rc=$? pid
  for pid in "${BACKGROUND[@]}"; do
    kill -- "-$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  if [[ $rc -ne 0 && ${DEPS_KEEP_WORK:-0} == 1 ]]; then
    say "build folder kept: $WORK"
  else
    rm -rf "$WORK"
  fi
}
trap finish EXIT
trap 'exit 130' INT TERM
# Each background step gets its own process group, so that a failure can end all of it.
set -m
mkdir -p "$STAGE/include" "$STAGE/lib" "$WORK/logs"
START=$SECONDS

# step NAME COMMAND...: runs COMMAND with its output in a log; on failure shows the log's end.
step() {
  local name=$1 log=$WORK/logs/$1.log t0=$SECONDS
  shift
  say "$TRIPLET: $name"
  # A subshell outside any condition, so that errexit holds inside the step.
  set +e
  (
    set -e
    "$@"
  ) >"$log" 2>&1
  local rc=$?
  set -e
  if [[ $rc -ne 0 ]]; then
    tail -n 60 "$log" >&2
    die "$TRIPLET: $name failed (log above; DEPS_KEEP_WORK=1 keeps $WORK)"
  fi
  say "$TRIPLET: $name done in $((SECONDS - t0)) s"
}

# extract NAME: unpacks the source package into $WORK/src/NAME, then applies Debian's patches in
# the order of their series file and the project's own from deps/patches/NAME.
extract() {
  local name=$1 base=${RESOLVED[$1]} dir=$WORK/src/$1 series line patch opts strip
  mkdir -p "$WORK/src"
  dpkg-source --skip-patches --no-copy -x "$SOURCES/$base/$base.dsc" "$dir"
  series=$dir/debian/patches/series
  if [[ -f $series ]]; then
    while IFS= read -r line || [[ -n $line ]]; do
      line=${line%%#*}
      read -r patch opts <<<"$line" || true
      [[ -n ${patch:-} ]] || continue
      strip=-p1
      [[ ${opts:-} =~ -p([0-9]+) ]] && strip=-p${BASH_REMATCH[1]}
      echo "applying Debian patch $patch"
      patch -d "$dir" "$strip" --forward --no-backup-if-mismatch -i "$dir/debian/patches/$patch"
    done <"$series"
  fi
  for patch in "$DEPS_DIR/patches/$name"/*.patch; do
    echo "applying ${patch#"$DEPS_DIR"/}"
    patch -d "$dir" -p1 --forward --no-backup-if-mismatch -i "$patch"
  done
}

# Zycore's headers into $WORK/src/zycore/include, from its source package or its -dev package.
extract_zycore() {
  local base=${RESOLVED[zycore]} dir=$WORK/src/zycore
  mkdir -p "$dir/include"
  if [[ $base == deb:* ]]; then
    cp -r "$SOURCES/${base#deb:}/files/usr/include/Zycore" "$dir/include/"
  else
    dpkg-source --skip-patches --no-copy -x "$SOURCES/$base/$base.dsc" "$dir/source"
    cp -r "$dir/source/include/Zycore" "$dir/include/"
  fi
  [[ -f $dir/include/Zycore/Defines.h ]] || { echo "Zycore's headers are incomplete"; return 1; }
}

# ---------------------------------------------------------------------------------------------
# zlib, minizip, TinyXML, JsonCpp and Zydis' decoder: a few files each, compiled by one generated
# Ninja file. Zydis is built without its encoder and formatter; the hooks need instruction lengths
# and operands only.

small_libraries() {
  local z=$WORK/src/zlib mz=$WORK/src/zlib/contrib/minizip t=$WORK/src/tinyxml j=$WORK/src/libjsoncpp
  local zd=$WORK/src/zydis zc=$WORK/src/zycore/include
  local zydis_defines="-DZYDIS_STATIC_BUILD -DZYCORE_STATIC_BUILD -DZYDIS_DISABLE_ENCODER -DZYDIS_DISABLE_FORMATTER"
  local out=$WORK/small ninja

  # unzip.c must not switch decryption off: the patch above removes its own definition.
  if grep -q 'define[[:space:]]*NOUNCRYPT' "$mz/unzip.c"; then
    echo "minizip's unzip.c still defines NOUNCRYPT"
    return 1
  fi

  mkdir -p "$out"
  ninja=$out/build.ninja
  cat >"$ninja" <<EOF
rule cc
  command = $CC -O2 -Wall \$flags -c \$in -o \$out
rule cxx
  command = $CXX -O2 -std=c++17 -Wall \$flags -c \$in -o \$out
rule lib
  command = rm -f \$out && $AR rcs \$out \$in
EOF
  # library NAME RULE FLAGS SOURCE...
  library() {
    local lib=$1 rule=$2 flags=$3 src objs=()
    shift 3
    for src in "$@"; do
      objs+=("$lib/$(basename "${src%.*}").o")
      printf 'build %s: %s %s\n  flags = %s\n' "${objs[-1]}" "$rule" "$src" "$flags" >>"$ninja"
    done
    printf 'build lib%s.a: lib %s\n' "$lib" "${objs[*]}" >>"$ninja"
  }
  library z cc "" \
    "$z"/{adler32,crc32,deflate,infback,inffast,inflate,inftrees,trees,zutil}.c \
    "$z"/{compress,uncompr,gzclose,gzlib,gzread,gzwrite}.c
  library minizip cc "-I$z" "$mz"/{ioapi,unzip,zip,iowin32}.c
  library tinyxml cxx "-DTIXML_USE_STL" "$t"/{tinyxml,tinystr,tinyxmlerror,tinyxmlparser}.cpp
  library jsoncpp cxx "-I$j/include" "$j"/src/lib_json/{json_reader,json_value,json_writer}.cpp
  library zydis cc "$zydis_defines -I$zd/include -I$zd/src -I$zc" \
    "$zd"/src/{Decoder,DecoderData,MetaInfo,Mnemonic,Register,Segment,SharedData,String,Utils,Zydis}.c
  ninja -C "$out" -j "$JOBS"

  cp "$out"/lib{z,minizip,tinyxml,jsoncpp,zydis}.a "$STAGE/lib/"
  cp -r "$zd/include/Zydis" "$zc/Zycore" "$STAGE/include/"
  cp "$z"/{zlib.h,zconf.h} "$STAGE/include/"
  mkdir -p "$STAGE/include/minizip" "$STAGE/include/json"
  cp "$mz"/{ioapi.h,unzip.h,zip.h,iowin32.h,crypt.h} "$STAGE/include/minizip/"
  cp "$t"/{tinyxml.h,tinystr.h} "$STAGE/include/"
  cp "$j"/include/json/*.h "$STAGE/include/json/"
}

# ---------------------------------------------------------------------------------------------
# OpenSSL: libcrypto only. The legacy provider (single DES among others) is built in, since no
# provider module ships. The default folders name a Windows location, never one of this machine.

openssl_libcrypto() {
  local src=$WORK/src/openssl
  cd "$src"
  ./Configure "$OPENSSL_TARGET" --cross-compile-prefix="$TRIPLET-" CC=gcc-posix CXX=g++-posix \
    --prefix=C:/OpenSSL --openssldir=ssl no-shared no-module no-asm no-tests
  make -j "$JOBS" build_generated
  make -j "$JOBS" libcrypto.a
  mkdir -p "$STAGE/include/openssl"
  cp include/openssl/*.h "$STAGE/include/openssl/"
  cp libcrypto.a "$STAGE/lib/"
}

# ---------------------------------------------------------------------------------------------
# libcurl: HTTP only, without TLS, with the zlib above for compressed replies.

curl_library() {
  local src=$WORK/src/curl build=$WORK/curl-build toolchain=$WORK/toolchain.cmake
  cat >"$toolchain" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${TRIPLET%%-*})
set(CMAKE_C_COMPILER $CC)
set(CMAKE_CXX_COMPILER $CXX)
set(CMAKE_RC_COMPILER $TRIPLET-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$TRIPLET $STAGE)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF
  cmake -S "$src" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
    -DCURL_ENABLE_EXPORT_TARGET=OFF -DPICKY_COMPILER=OFF \
    -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DENABLE_UNIX_SOCKETS=OFF \
    -DCURL_ENABLE_SSL=OFF -DCURL_USE_OPENSSL=OFF -DCURL_USE_SCHANNEL=OFF \
    -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DCURL_USE_GSSAPI=OFF -DCURL_USE_LIBPSL=OFF \
    -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF -DUSE_NGHTTP2=OFF -DUSE_NGTCP2=OFF -DUSE_QUICHE=OFF \
    -DUSE_MSH3=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DENABLE_ARES=OFF \
    -DCURL_ZLIB=ON -DZLIB_INCLUDE_DIR="$STAGE/include" -DZLIB_LIBRARY="$STAGE/lib/libz.a"
  cmake --build "$build" --target libcurl -j "$JOBS"
  mkdir -p "$STAGE/include/curl"
  cp "$src"/include/curl/*.h "$STAGE/include/curl/"
  cp "$build/lib/libcurl.a" "$STAGE/lib/"
}

# ---------------------------------------------------------------------------------------------

say "$TRIPLET: building into $PREFIX"
for entry in "${PINNED[@]}"; do
  step "unpack ${entry%%=*}" extract "${entry%%=*}"
done
step "unpack zycore" extract_zycore
step "zlib, minizip, tinyxml, jsoncpp, zydis" small_libraries

# OpenSSL's make and curl's configure checks (mostly one core) overlap well.
(step "openssl libcrypto" openssl_libcrypto) &
BACKGROUND+=($!)
step "curl" curl_library
wait "${BACKGROUND[0]}" || die "$TRIPLET: openssl libcrypto failed"
BACKGROUND=()

for lib in z minizip tinyxml jsoncpp zydis crypto curl; do
  [[ -s $STAGE/lib/lib$lib.a ]] || die "$TRIPLET: lib$lib.a is missing from the result"
done
{
  for entry in "${PINNED[@]}"; do
    printf '%s\n' "${RESOLVED[${entry%%=*}]}"
  done
  printf '%s\n' "${RESOLVED[zycore]}"
} >"$STAGE/.complete"
rm -rf "$PREFIX"
mv "$STAGE" "$PREFIX"
say "$TRIPLET: done in $((SECONDS - START)) s"
printf '%s\n' "$PREFIX"
