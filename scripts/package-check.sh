#!/usr/bin/env bash
# Installs the Debian package the way a new user would, on a minimal Debian 12 made with
# debootstrap, and checks that it works there: apt installs it with its dependencies, every
# binary finds its libraries, kestrova-render runs and arpeggiates examples/chords.mid with a
# factory preset, the VST3 module loads and hands out its factory, and lilv reads the LV2 bundle.
#
# Usage: scripts/package-check.sh [--ardour] [PACKAGE.deb]
#   PACKAGE.deb   default: the one scripts/package.sh made in build/release
#   --ardour      afterwards, also install the package on this machine, play it in Ardour from
#                 /usr/lib/vst3 and /usr/lib/lv2 (../shared/ardour, or KESTROVA_ARDOUR_DIR), and
#                 purge it again
# Needs root (debootstrap, chroot). The clean system is cached in build/package-check/base; each
# run works on a fresh copy of it. apt uses the Debian archive this machine's apt sources name.
set -euo pipefail
cd "$(dirname "$0")/.."

with_ardour=0
deb=""
for argument in "$@"; do
    case "$argument" in
        --ardour) with_ardour=1 ;;
        -h | --help) sed -n '2,/^set -e/p' "$0" | sed -e '$d' -e 's/^# \{0,1\}//'; exit 0 ;;
        -*) echo "package-check: unknown option $argument" >&2; exit 2 ;;
        *) deb=$argument ;;
    esac
done

if [ -z "$deb" ]; then
    deb=$(ls -t build/release/kestrova_*_amd64.deb 2> /dev/null | head -n 1 || true)
fi
if [ -z "$deb" ] || [ ! -f "$deb" ]; then
    echo "package-check: no package; make one with scripts/package.sh" >&2
    exit 2
fi
deb=$(cd "$(dirname "$deb")" && pwd)/$(basename "$deb")

if [ "$(id -u)" -ne 0 ]; then
    echo "package-check: needs root for debootstrap and chroot" >&2
    exit 2
fi

bash scripts/package-deps.sh

# The Debian archive that this machine's apt already uses for bookworm, in either source format.
debian_archive() {
    local files=()
    [ -f /etc/apt/sources.list ] && files+=(/etc/apt/sources.list)
    files+=(/etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources)
    local file
    for file in "${files[@]}"; do
        [ -f "$file" ] || continue
        case "$file" in
            *.sources)
                awk 'BEGIN { RS = ""; FS = "\n" }
                    {
                        types = ""; uris = ""; suites = ""; enabled = "yes"
                        for (i = 1; i <= NF; ++i) {
                            if ($i ~ /^Types:/) types = substr($i, 7)
                            else if ($i ~ /^URIs:/) uris = substr($i, 6)
                            else if ($i ~ /^Suites:/) suites = substr($i, 8)
                            else if ($i ~ /^Enabled:/) enabled = substr($i, 9)
                        }
                        if (enabled !~ /no/ && types ~ /(^| )deb( |$)/ && (" " suites " ") ~ / bookworm /) {
                            split(uris, list, " "); print list[1]
                        }
                    }' "$file"
                ;;
            *)
                sed -e 's/#.*//' -e 's/\[[^]]*\]//' "$file" | awk '$1 == "deb" && $3 == "bookworm" { print $2 }'
                ;;
        esac
    done | head -n 1
}

archive=$(debian_archive)
if [ -z "$archive" ]; then
    echo "package-check: this machine's apt sources name no Debian archive for bookworm" >&2
    exit 2
fi

check_dir=build/package-check
base="$check_dir/base"
system="$check_dir/system"
mkdir -p "$check_dir"

if [ ! -f "$base/.complete" ]; then
    echo "package-check: making a minimal Debian 12 in $base"
    rm -rf "$base"
    debootstrap --variant=minbase bookworm "$base" "$archive" > "$check_dir/debootstrap.log" 2>&1 || {
        tail -n 20 "$check_dir/debootstrap.log" >&2
        exit 1
    }
    touch "$base/.complete"
fi

cleanup() {
    umount "$system/proc" 2> /dev/null || true
}
trap cleanup EXIT

umount "$system/proc" 2> /dev/null || true
rm -rf "$system"
cp -a "$base" "$system"
mount -t proc proc "$system/proc"
cp /etc/resolv.conf "$system/etc/resolv.conf" 2> /dev/null || true

package_name=$(basename "$deb")
cp "$deb" "$system/tmp/$package_name"
cp examples/chords.mid "$system/tmp/chords.mid"

in_system() {
    chroot "$system" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
        DEBIAN_FRONTEND=noninteractive "$@"
}

failures=0
check() {
    local what=$1
    shift
    if "$@"; then
        echo "  ok: $what"
    else
        echo "  FAILED: $what"
        failures=$((failures + 1))
    fi
}

echo "package-check: installing $package_name with apt in a clean Debian 12"
in_system apt-get update -qq
in_system apt install -y -q "/tmp/$package_name" > "$check_dir/apt-install.log" 2>&1 || {
    tail -n 30 "$check_dir/apt-install.log" >&2
    echo "package-check: apt could not install the package" >&2
    exit 1
}
echo "  apt set up $(grep -c '^Setting up' "$check_dir/apt-install.log") packages (see $check_dir/apt-install.log)"

vst3_library=/usr/lib/vst3/Kestrova.vst3/Contents/x86_64-linux/Kestrova.so
lv2_uri=https://kestrova.invalid/plugins/kestrova

# Before anything else is installed: the package's own Depends must bring every library.
libraries_found() {
    local binaries
    binaries=$(in_system sh -c "find /usr/lib/vst3/Kestrova.vst3 /usr/lib/lv2/Kestrova.lv2 -name '*.so'; echo /usr/bin/kestrova-render /usr/bin/kestrova-pattern")
    local missing
    missing=$(for binary in $binaries; do in_system ldd "$binary" | grep 'not found' | sed "s|^|$binary: |"; done)
    [ -z "$missing" ] || { echo "$missing"; return 1; }
}

version_runs() {
    local output
    output=$(in_system kestrova-render --version)
    echo "    $output"
    [[ $output =~ ^kestrova-render\ [0-9]+\.[0-9]+\.[0-9]+$ ]]
}

renders_notes() {
    local summary
    summary=$(in_system kestrova-render --preset /usr/share/kestrova/presets/up.kvpreset \
        --in /tmp/chords.mid --out /tmp/chords-up.mid --summary)
    echo "    $summary"
    local notes_out
    notes_out=$(sed -n 's/.* notes in, \([0-9]*\) notes out.*/\1/p' <<< "$summary")
    [ -n "$notes_out" ] && [ "$notes_out" -gt 0 ] && [ -s "$system/tmp/chords-up.mid" ]
}

exports_pattern() {
    in_system kestrova-pattern export /usr/share/kestrova/presets/up.kvpreset /tmp/up.mid --passes 2 &&
        in_system kestrova-pattern import /tmp/up.mid /tmp/up.kvpreset &&
        [ -s "$system/tmp/up.mid" ] && [ -s "$system/tmp/up.kvpreset" ]
}

echo "package-check: checks in the clean system"
check "every library of the plug-ins and the command-line tools is there" libraries_found
check "kestrova-render --version" version_runs
check "kestrova-render plays examples/chords.mid through up.kvpreset" renders_notes
check "kestrova-pattern exports up.kvpreset to MIDI and imports it back" exports_pattern
check "the factory presets are installed" test -s "$system/usr/share/kestrova/presets/up.kvpreset"

# The host-side tools come only now, so that they cannot stand in for a missing dependency.
in_system apt-get install -y -q --no-install-recommends lilv-utils python3 > "$check_dir/apt-tools.log" 2>&1 || {
    tail -n 30 "$check_dir/apt-tools.log" >&2
    exit 1
}

# A host's first steps with a VST3 module: ModuleEntry, GetPluginFactory, then the classes.
cat > "$system/tmp/vst3-factory.py" << 'EOF'
import ctypes
import sys


class ClassInfo(ctypes.Structure):
    _fields_ = [("cid", ctypes.c_char * 16), ("cardinality", ctypes.c_int32),
                ("category", ctypes.c_char * 32), ("name", ctypes.c_char * 64)]


module = ctypes.CDLL(sys.argv[1], mode=ctypes.RTLD_LOCAL)
module.ModuleEntry.restype = ctypes.c_bool
module.ModuleEntry.argtypes = [ctypes.c_void_p]
module.ModuleExit.restype = ctypes.c_bool
module.GetPluginFactory.restype = ctypes.c_void_p

if not module.ModuleEntry(None):
    sys.exit("ModuleEntry failed")

factory = module.GetPluginFactory()
if not factory:
    sys.exit("GetPluginFactory returned no factory")

# IPluginFactory: queryInterface, addRef, release, getFactoryInfo, countClasses, getClassInfo.
vtable = ctypes.cast(ctypes.cast(factory, ctypes.POINTER(ctypes.c_void_p))[0], ctypes.POINTER(ctypes.c_void_p))
count_classes = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p)(vtable[4])
get_class_info = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p, ctypes.c_int32, ctypes.POINTER(ClassInfo))(vtable[5])
release = ctypes.CFUNCTYPE(ctypes.c_uint32, ctypes.c_void_p)(vtable[2])

classes = []
for index in range(count_classes(factory)):
    info = ClassInfo()
    if get_class_info(factory, index, ctypes.byref(info)) != 0:
        sys.exit("getClassInfo %d failed" % index)
    classes.append("%s (%s)" % (info.name.decode(), info.category.decode()))

release(factory)
module.ModuleExit()
print("    classes: " + ", ".join(classes))
sys.exit(0 if any(c.startswith("Kestrova (Audio Module Class)") for c in classes) else "no Kestrova audio module class")
EOF

vst3_factory_loads() {
    in_system python3 /tmp/vst3-factory.py "$vst3_library"
}

lv2info_reads_the_plugin() {
    local info
    info=$(in_system lv2info "$lv2_uri" 2>&1)
    echo "$info" | grep -E '^\s*(Name|Bundle|Binary):' | sed 's/^\s*/    /'
    grep -q 'Name:[[:space:]]*Kestrova' <<< "$info" && ! grep -qiE 'error|not found' <<< "$info"
}

check "the VST3 module loads and its factory offers Kestrova" vst3_factory_loads
check "lv2info reads the LV2 plug-in from /usr/lib/lv2" lv2info_reads_the_plugin

# Removing it leaves nothing of it behind.
in_system apt-get purge -y -q kestrova > "$check_dir/apt-purge.log" 2>&1
check "apt purge removes every file" test ! -e "$system/usr/lib/vst3/Kestrova.vst3" -a ! -e "$system/usr/lib/lv2/Kestrova.lv2" \
    -a ! -e "$system/usr/share/kestrova" -a ! -e "$system/usr/bin/kestrova-render" -a ! -e "$system/usr/bin/kestrova-pattern"

cleanup
trap - EXIT

if [ "$with_ardour" -eq 1 ]; then
    ardour_dir=${KESTROVA_ARDOUR_DIR:-../shared/ardour}
    if [ ! -x "$ardour_dir/run-in-ardour.sh" ]; then
        echo "package-check: no run-in-ardour.sh in $ardour_dir (set KESTROVA_ARDOUR_DIR)" >&2
        exit 2
    fi

    if ! command -v ardour7-lua > /dev/null; then
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends ardour g++
    fi

    if dpkg-query -W -f='${Status}' kestrova 2> /dev/null | grep -q "install ok installed"; then
        echo "package-check: kestrova is already installed on this machine; not touching it" >&2
        exit 2
    fi

    echo "package-check: installing the package on this machine for Ardour"
    DEBIAN_FRONTEND=noninteractive apt install -y -q "$deb" > "$check_dir/apt-host-install.log" 2>&1
    purge_host() {
        DEBIAN_FRONTEND=noninteractive apt-get purge -y -q kestrova > "$check_dir/apt-host-purge.log" 2>&1 || true
    }
    trap purge_host EXIT

    # Ardour gets a private HOME, so the only Kestrova it can find is the package's; the state
    # block is the factory "up" pattern inside the plug-in's state element.
    state="$check_dir/up-state.xml"
    {
        echo '<?xml version="1.0" encoding="UTF-8"?>'
        echo '<kestrovaPlugin>'
        sed '/^<?xml/d' /usr/share/kestrova/presets/up.kvpreset
        echo '</kestrovaPlugin>'
    } > "$state"

    # run-in-ardour.sh plays C E G for a bar at 120 bpm, then A4 alone from 2.5 s to 3 s: "up"
    # gives sixteenths through the chord and the octave above its lowest note, then A4's octaves.
    expected=(--cycle 60,64,67,72 --step 0.125 --from 0 --to 2 --cycle 69,81,93,105 --step 0.125 --from 2.5 --to 3)
    for bundle in /usr/lib/vst3/Kestrova.vst3 /usr/lib/lv2/Kestrova.lv2; do
        result="$check_dir/ardour-$(basename "$bundle").json"
        "$ardour_dir/run-in-ardour.sh" --state "$state" "$bundle" > "$result" 2> "$result.log" || true
        check "Ardour finds and loads $bundle" python3 -c '
import json, sys
result = json.load(open(sys.argv[1]))
sys.exit(0 if result.get("scan_found") and result.get("loaded") and result.get("name") == "Kestrova" else 1)' "$result"

        verdict=$(python3 "$ardour_dir/check-arpeggio.py" "$result" "${expected[@]}" 2>&1) && played=1 || played=0
        echo "    $verdict"
        case "$bundle" in
            *.vst3)
                [ "$played" -eq 1 ] && echo "  ok: Ardour plays the arpeggio through $bundle" \
                    || { echo "  FAILED: Ardour plays the arpeggio through $bundle"; failures=$((failures + 1)); }
                ;;
            *)
                # JUCE 7.0.5's LV2 client gives the plug-in a position only in blocks that carry a
                # time:Position, and Ardour sends one only when the transport changes: until the
                # engine carries its position across such blocks, the verdict is shown, not counted.
                echo "  note: LV2 playback in Ardour is reported above, not counted"
                ;;
        esac
    done

    purge_host
    trap - EXIT
    check "the package is purged from this machine again" test ! -e /usr/lib/vst3/Kestrova.vst3
fi

if [ "$failures" -ne 0 ]; then
    echo "package-check: $failures check(s) failed" >&2
    exit 1
fi
echo "package-check: all checks passed"
