#!/bin/sh
# Builds the Debian package with debhelper (dpkg-buildpackage -us -uc -b)
# and prints the path of the .deb on standard output; the build's own
# messages go to standard error. The results (the .deb, its -dbgsym
# package, .buildinfo and .changes) land in the folder given, build by
# default. Installing it is up to you:
#   sudo apt install ./build/dialvane_1.06_amd64.deb
#
# The package is built from a copy of the sources (the files git knows, with
# your changes, or the whole tree outside git) inside that folder, so nothing
# is written into the checkout's debian/ and nothing lands outside the
# folder.
set -eu
cd "$(dirname "$0")/.."
./scripts/setup.sh >&2

out=${1:-build}
mkdir -p "$out"
out=$(cd "$out" && pwd)
version=$(dpkg-parsechangelog -S Version)
arch=$(dpkg-architecture -q DEB_HOST_ARCH)
work=$out/package-work
src=$work/dialvane-$version

rm -rf "$work"
mkdir -p "$src"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    # Tracked files (deleted ones left out) and new files not ignored.
    git -c core.quotepath=off ls-files --cached --others --exclude-standard |
        while IFS= read -r f; do
            if [ -e "$f" ] || [ -L "$f" ]; then
                printf '%s\n' "$f"
            fi
        done |
        tar -cf - --verbatim-files-from -T - | tar -xf - -C "$src"
else
    tar -cf - --exclude=./.git --exclude='./build*' --exclude="./${out#"$PWD"/}" . |
        tar -xf - -C "$src"
fi

(cd "$src" && DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:-parallel=$(nproc)}" \
    dpkg-buildpackage -us -uc -b) >&2

for f in "$work"/*_"$version"_*.deb "$work"/dialvane_"$version"_"$arch".buildinfo \
         "$work"/dialvane_"$version"_"$arch".changes; do
    mv -f "$f" "$out"/
done
rm -rf "$work"
echo "$out/dialvane_${version}_${arch}.deb"
