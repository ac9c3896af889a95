#!/usr/bin/env bash
# Builds the Debian package build/release/kestrova_<version>_amd64.deb from the Release build:
# the VST3 and LV2 plug-ins in /usr/lib/vst3 and /usr/lib/lv2, kestrova-render and
# kestrova-pattern with their manual pages, and the factory presets in /usr/share/kestrova/presets.
# The version is the CMake project's; Depends comes from the libraries the binaries link. Ends with lintian's verdict:
# any error fails the run. Install the result with: apt install ./build/release/kestrova_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
bash scripts/package-deps.sh

# The build runs the plug-in once (JUCE's LV2 manifest step), as scripts/build.sh does.
build_dir=build/release
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build_dir" --target Kestrova_VST3 Kestrova_LV2 kestrova-render kestrova-pattern

artefacts="$build_dir/Kestrova_artefacts/Release"
render="$build_dir/tools/kestrova-render"
pattern_tool="$build_dir/tools/kestrova-pattern"

# The built tool names the version it was built with, which is the project's.
version=$("$render" --version | sed -n 's/^kestrova-render \([0-9][0-9.]*\)$/\1/p')
if [ -z "$version" ]; then
    echo "package: $render --version did not name a version" >&2
    exit 1
fi

changelog_version=$(dpkg-parsechangelog -l scripts/debian/changelog -SVersion)
if [ "$changelog_version" != "$version" ]; then
    echo "package: scripts/debian/changelog starts with $changelog_version, but the project is $version;" \
        "add an entry for $version at its top (dch -v $version)" >&2
    exit 1
fi

# dpkg's tools expect a debian/ folder beside the package tree.
work="$build_dir/package"
root="$work/debian/kestrova"
rm -rf "$work"
mkdir -p "$root"
cp scripts/debian/control scripts/debian/changelog "$work/debian/"

install -d "$root/usr/lib/vst3" "$root/usr/lib/lv2" "$root/usr/bin" "$root/usr/share/man/man1" \
    "$root/usr/share/kestrova/presets" "$root/usr/share/doc/kestrova"
cp -R "$artefacts/VST3/Kestrova.vst3" "$root/usr/lib/vst3/"
cp -R "$artefacts/LV2/Kestrova.lv2" "$root/usr/lib/lv2/"
install -m 755 "$render" "$root/usr/bin/kestrova-render"
install -m 755 "$pattern_tool" "$root/usr/bin/kestrova-pattern"
install -m 644 presets/*.kvpreset "$root/usr/share/kestrova/presets/"
gzip -9n < tools/render/kestrova-render.1 > "$root/usr/share/man/man1/kestrova-render.1.gz"
gzip -9n < tools/pattern/kestrova-pattern.1 > "$root/usr/share/man/man1/kestrova-pattern.1.gz"
install -m 644 scripts/debian/copyright "$root/usr/share/doc/kestrova/copyright"
# A version without a Debian revision is a native package, whose changelog is changelog.gz.
gzip -9n < scripts/debian/changelog > "$root/usr/share/doc/kestrova/changelog.gz"

# Debian's permissions, whatever the umask or the build left.
find "$root" -type d -exec chmod 755 {} +
find "$root" -type f -exec chmod 644 {} +
chmod 755 "$root/usr/bin/kestrova-render" "$root/usr/bin/kestrova-pattern"

# Stripped as dh_strip does: the symbols of a plug-in are of no use to its host.
mapfile -t libraries < <(find "$root/usr/lib" -type f -name '*.so')
strip --remove-section=.comment --remove-section=.note --strip-unneeded "${libraries[@]}"
strip --remove-section=.comment --remove-section=.note "$root/usr/bin/kestrova-render" "$root/usr/bin/kestrova-pattern"

(
    cd "$work"
    # DEBIAN/ marks the package tree for dpkg-shlibdeps.
    mkdir -p debian/kestrova/DEBIAN
    dpkg-shlibdeps -Tdebian/kestrova.substvars "${libraries[@]#"$work"/}" debian/kestrova/usr/bin/kestrova-render \
        debian/kestrova/usr/bin/kestrova-pattern
    (cd debian/kestrova && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) > debian/kestrova/DEBIAN/md5sums
    dpkg-gencontrol -v"$version" -pkestrova -Tdebian/kestrova.substvars -Pdebian/kestrova
)
chmod 644 "$root/DEBIAN/md5sums" "$root/DEBIAN/control"

deb="$build_dir/kestrova_${version}_amd64.deb"
rm -f "$build_dir"/kestrova_*_amd64.deb
# The changelog's date stamps the files, so the same sources give the same package.
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l scripts/debian/changelog -STimestamp) \
    dpkg-deb --root-owner-group -Zxz --build "$root" "$deb"

lintian_report="$build_dir/lintian.txt"
status=0
lintian --info --fail-on error "$deb" > "$lintian_report" 2>&1 || status=$?

echo
echo "Package: $deb"
dpkg-deb --field "$deb" Version Installed-Size Depends
echo "lintian ($lintian_report):"
if [ -s "$lintian_report" ]; then
    sed 's/^/  /' "$lintian_report"
else
    echo "  no tags"
fi

if [ "$status" -ne 0 ]; then
    echo "package: lintian found errors" >&2
    exit "$status"
fi

echo "Install it with: apt install ./$deb"
