#!/usr/bin/env bash
# Packaging checks: what the build tree installs, the Debian package made from it, the desktop metadata and the udev
# rule; then the installed program starting in a poor environment (no runtime directory, a read-only home, no icon
# theme, no Japanese font). As root the package is installed for real for that part and purged afterwards.
#
# Usage: check-package.sh BUILD_DIR SOURCE_DIR VERSION
set -uo pipefail

build=$1
src=$2
version=$3
app_id=io.github.tallowin.Tallowin

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
section() { printf '\n== %s\n' "$*"; }

for tool in cmake cpack dpkg-deb dpkg-shlibdeps lintian desktop-file-validate appstreamcli fc-list man python3 \
    strings update-mime-database; do
    command -v "$tool" >/dev/null || {
        echo "FAIL: $tool is missing (scripts/install-deps.sh installs it)"
        exit 1
    }
done

work=$(mktemp -d /tmp/tallowin-packaging.XXXXXX)
chmod 755 "$work" # the program runs as another user below and must reach its files
installed=0
leftovers=()
cleanup() {
    if [ "$installed" = 1 ]; then
        dpkg --purge tallowin >"$work/purge.log" 2>&1 || {
            echo "FAIL: dpkg --purge tallowin"
            cat "$work/purge.log"
        }
    fi
    rm -rf "$work" "${leftovers[@]}"
}
trap cleanup EXIT

# -------------------------------------------------------------------------------------------------------------------
section "Install tree and package"
stage=$work/stage
if ! DESTDIR=$stage cmake --install "$build" --prefix /usr --strip >"$work/install.log" 2>&1; then
    cat "$work/install.log"
    echo "FAIL: cmake --install"
    exit 1
fi
# The package gets its settings from the build tree's CPackConfig.cmake and its files from the tree just installed.
# (cpack's own install step would first run a build of the whole tree, which `make test` has already done.)
if ! (cd "$build" && cpack -G DEB -B "$work/deb" -D CPACK_INSTALL_CMAKE_PROJECTS= \
    -D "CPACK_INSTALLED_DIRECTORIES=$stage;/" -D CPACK_PACKAGING_INSTALL_PREFIX=/) >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    echo "FAIL: cpack"
    exit 1
fi
deb=$(ls "$work"/deb/tallowin_*.deb)
echo "$deb"

# -------------------------------------------------------------------------------------------------------------------
section "Package contents (dpkg-deb --contents)"
dpkg-deb --contents "$deb" | tee "$work/contents"
# Exactly these files: the program and its desktop files, nothing of the tests, benchmarks or simulator.
sort >"$work/expected-files" <<EOF
-rw-r--r-- ./lib/udev/rules.d/70-tallowin.rules
-rwxr-xr-x ./usr/bin/tallowin
-rwxr-xr-x ./usr/bin/tallowin-cli
-rw-r--r-- ./usr/share/applications/$app_id.desktop
-rw-r--r-- ./usr/share/doc/tallowin/changelog.Debian.gz
-rw-r--r-- ./usr/share/doc/tallowin/copyright
-rw-r--r-- ./usr/share/icons/hicolor/16x16/apps/$app_id.png
-rw-r--r-- ./usr/share/icons/hicolor/32x32/apps/$app_id.png
-rw-r--r-- ./usr/share/icons/hicolor/48x48/apps/$app_id.png
-rw-r--r-- ./usr/share/icons/hicolor/64x64/apps/$app_id.png
-rw-r--r-- ./usr/share/icons/hicolor/128x128/apps/$app_id.png
-rw-r--r-- ./usr/share/icons/hicolor/256x256/apps/$app_id.png
-rw-r--r-- ./usr/share/icons/hicolor/scalable/apps/$app_id.svg
-rw-r--r-- ./usr/share/man/man1/tallowin.1.gz
-rw-r--r-- ./usr/share/man/man1/tallowin-cli.1.gz
-rw-r--r-- ./usr/share/mime/packages/$app_id.xml
-rw-r--r-- ./usr/share/metainfo/$app_id.metainfo.xml
EOF
awk '$1 !~ /^d/ {print $1, $6}' "$work/contents" | sort >"$work/actual-files"
diff -u "$work/expected-files" "$work/actual-files" >"$work/files.diff" || {
    fail "package files differ from the expected list (- expected, + packaged):"
    cat "$work/files.diff"
}
awk '$2 != "root/root"' "$work/contents" | grep . && fail "files not owned by root/root"

# -------------------------------------------------------------------------------------------------------------------
section "Package control data (dpkg-deb --info)"
dpkg-deb --info "$deb"
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = tallowin ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version-1" ] || fail "Version $(field Version), expected $version-1"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture: $(field Architecture)"
[ "$(field Section)" = electronics ] || fail "Section: $(field Section)"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer: $(field Maintainer)"
# The shared libraries come from dpkg-shlibdeps; the platform plugins and a Japanese font are loaded without a link.
depends=$(field Depends | tr ',|' '\n\n' | sed 's/(.*)//; s/ //g')
for package in libqt6core6 libqt6gui6 libqt6widgets6 libqt6serialport6 libudev1 qt6-qpa-plugins fonts-ipafont-gothic; do
    grep -qx "$package" <<<"$depends" || fail "Depends lacks $package"
done
mkdir "$work/control"
dpkg-deb --control "$deb" "$work/control"
for script in postinst postrm; do
    [ "$(stat -c %a "$work/control/$script")" = 755 ] || fail "$script is not mode 755"
    sh -n "$work/control/$script" || fail "$script: syntax error"
done

# -------------------------------------------------------------------------------------------------------------------
section "Validators"
desktop_file=$stage/usr/share/applications/$app_id.desktop
metainfo=$stage/usr/share/metainfo/$app_id.metainfo.xml
echo "\$ desktop-file-validate $app_id.desktop"
desktop-file-validate "$desktop_file" || fail "desktop-file-validate"
echo "\$ appstreamcli validate --no-net --strict $app_id.metainfo.xml"
appstreamcli validate --no-net --strict "$metainfo" || fail "appstreamcli validate"
echo "\$ appstreamcli validate-tree --no-net --strict <install tree>"
appstreamcli validate-tree --no-net --strict "$stage" || fail "appstreamcli validate-tree"
# The hex file type: the MIME database built from it alone knows both globs and the magic, and the desktop entry
# opens that type with the file as its argument.
echo "\$ update-mime-database <the package's MIME types>"
mkdir -p "$work/mime/packages"
cp "$stage/usr/share/mime/packages/$app_id.xml" "$work/mime/packages/"
mime_log=$(update-mime-database "$work/mime" 2>&1 | grep -v -e 'is not in the search path' -e '^set by the XDG' \
    -e '^environment variables' -e '^be able to find it' -e '^directories currently searched' -e '^$' -e '^- /')
[ -z "$mime_log" ] || fail "update-mime-database: $mime_log"
for glob in '*.hex' '*.ihx'; do
    grep -qxF "text/x-ihex:$glob" <(cut -d: -f2- "$work/mime/globs2") || fail "the MIME database lacks $glob"
done
grep -qa 'text/x-ihex' "$work/mime/magic" || fail "the MIME database has no magic for text/x-ihex"
grep -qx 'MimeType=text/x-ihex;' "$desktop_file" || fail "the desktop entry does not name text/x-ihex"
grep -qx 'Exec=tallowin %f' "$desktop_file" || fail "the desktop entry does not pass the file (Exec=tallowin %f)"
for page in tallowin tallowin-cli; do
    echo "\$ man --warnings $page.1.gz"
    man_page=$stage/usr/share/man/man1/$page.1.gz
    man_warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$man_page" 2>&1 >/dev/null)
    [ -z "$man_warnings" ] || fail "the manual page $page.1 has warnings: $man_warnings"
done
# The command line program runs where no display is: it must not link the widget or GUI libraries.
objdump -p "$stage/usr/bin/tallowin-cli" | grep -E 'NEEDED +libQt6(Widgets|Gui)' &&
    fail "tallowin-cli links Qt Widgets or Qt GUI"
env -i PATH=/usr/bin:/bin LANG=C.UTF-8 "$stage/usr/bin/tallowin-cli" --version | grep -qx "tallowin-cli $version" ||
    fail "tallowin-cli --version does not start or names another version"

# -------------------------------------------------------------------------------------------------------------------
section "Names and versions agree across the files"
# grep reads all of strings' output: with -q it would leave at the first match, and strings, cut off by SIGPIPE,
# would fail the pipeline under pipefail.
strings -el "$stage/usr/bin/tallowin" | grep -x "$app_id" >/dev/null ||
    fail "the program does not name its desktop entry $app_id (setDesktopFileName)"
python3 - "$stage" "$app_id" "$version" "$stage/lib/udev/rules.d/70-tallowin.rules" <<'EOF' || fail "see above"
import configparser, gzip, pathlib, re, struct, sys, xml.etree.ElementTree as ET

stage, app_id, version, rules_path = pathlib.Path(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
problems = []

desktop = configparser.ConfigParser(interpolation=None)
desktop.optionxform = str
desktop.read(stage / f"usr/share/applications/{app_id}.desktop")
entry = desktop["Desktop Entry"]
if entry.get("Icon") != app_id:
    problems.append(f"desktop entry Icon={entry.get('Icon')}, expected {app_id}")
if entry.get("Exec", "").split()[0] != "tallowin":
    problems.append(f"desktop entry Exec={entry.get('Exec')}")

meta = ET.parse(stage / f"usr/share/metainfo/{app_id}.metainfo.xml").getroot()
if meta.findtext("id") != app_id:
    problems.append(f"metainfo id {meta.findtext('id')}")
if meta.findtext("launchable") != f"{app_id}.desktop":
    problems.append(f"metainfo launchable {meta.findtext('launchable')}")
releases = [r.get("version") for r in meta.iter("release")]
if not releases or releases[0] != version:
    problems.append(f"the newest metainfo release is {releases[:1]}, the program is {version}")
if meta.find("content_rating") is None or not meta.findall("screenshots/screenshot/image"):
    problems.append("metainfo lacks the content rating or the screenshot")

# Every hicolor PNG must be as large as the directory it sits in says, or the theme scales the wrong one.
for png in sorted(stage.glob("usr/share/icons/hicolor/*/apps/*.png")):
    width, height = struct.unpack(">II", png.read_bytes()[16:24])
    if png.parent.parent.name != f"{width}x{height}":
        problems.append(f"{png.parent.parent.name}/{png.name} is {width}x{height}")
svg = ET.parse(stage / f"usr/share/icons/hicolor/scalable/apps/{app_id}.svg").getroot()
if svg.tag != "{http://www.w3.org/2000/svg}svg" or not svg.get("viewBox"):
    problems.append("the scalable icon is not an SVG with a viewBox")

# The udev rule covers exactly the adapters that the metainfo announces and the manual page names.
rule_ids = set()
for number, line in enumerate(open(rules_path), 1):
    line = line.strip()
    if not line or line.startswith("#"):
        continue
    ids = re.findall(r'ATTRS\{id(Vendor|Product)\}=="([^"]*)"', line)
    acts = re.search(r'\b(ENV\{|TAG|MODE|GROUP|OWNER|RUN|PROGRAM|SYMLINK)', line)
    if not ids:
        if acts:
            problems.append(f"udev rule line {number} acts on devices without naming the adapter: {line}")
        continue
    values = dict(ids)
    if set(values) != {"Vendor", "Product"} or not all(re.fullmatch(r"[0-9a-f]{4}", v) for v in values.values()):
        problems.append(f"udev rule line {number} needs one exact vendor and product id: {line}")
        continue
    if 'SUBSYSTEM=="tty"' not in line:
        problems.append(f"udev rule line {number} is not limited to the tty node: {line}")
    for wanted in ('ENV{ID_MM_DEVICE_IGNORE}="1"', 'TAG+="uaccess"'):
        if wanted not in line:
            problems.append(f"udev rule line {number} lacks {wanted}")
    if re.search(r"\b(MODE|GROUP|OWNER|RUN|PROGRAM)\b", line):
        problems.append(f"udev rule line {number} opens the device wider than uaccess: {line}")
    rule_ids.add(f"{values['Vendor']}:{values['Product']}")
# uaccess is applied in 73-seat-late.rules; a rule sorting after it would tag the node too late.
if not re.match(r"\d\d-", pathlib.Path(rules_path).name) or pathlib.Path(rules_path).name >= "73":
    problems.append(f"{pathlib.Path(rules_path).name} must sort before 73-seat-late.rules")

modalias_ids = set()
for alias in meta.iter("modalias"):
    m = re.fullmatch(r"usb:v([0-9A-F]{4})p([0-9A-F]{4})d\*", alias.text or "")
    if not m:
        problems.append(f"malformed modalias {alias.text}")
        continue
    modalias_ids.add(f"{m[1]}:{m[2]}".lower())
man_text = gzip.open(stage / "usr/share/man/man1/tallowin.1.gz", "rt").read()
man_ids = set(re.findall(r"\b([0-9a-f]{4}:[0-9a-f]{4})\b", man_text))
if not rule_ids:
    problems.append("the udev rule names no adapter")
if modalias_ids != rule_ids:
    problems.append(f"metainfo modaliases {sorted(modalias_ids)} differ from the udev rule {sorted(rule_ids)}")
if man_ids != rule_ids:
    problems.append(f"the manual page names {sorted(man_ids)}, the udev rule covers {sorted(rule_ids)}")
print("udev rule covers", " ".join(sorted(rule_ids)))

for p in problems:
    print("FAIL:", p)
sys.exit(1 if problems else 0)
EOF

# -------------------------------------------------------------------------------------------------------------------
section "lintian"
lintian --fail-on error --display-info "$deb" 2>&1 | grep -v '^running with root privileges' | tee "$work/lintian.log"
grep -q '^E: ' "$work/lintian.log" && fail "lintian reports errors"

# -------------------------------------------------------------------------------------------------------------------
section "A build without tests (-DBUILD_TESTING=OFF)"
if cmake -S "$src" -B "$work/no-tests" -DBUILD_TESTING=OFF >"$work/no-tests.log" 2>&1; then
    targets=$(cmake --build "$work/no-tests" --target help | grep -E '^\.\.\. (tst_|bench_|tallowin_testsupport)')
    [ -z "$targets" ] || fail "BUILD_TESTING=OFF still builds: $targets"
else
    cat "$work/no-tests.log"
    fail "configuring with BUILD_TESTING=OFF"
fi

# -------------------------------------------------------------------------------------------------------------------
section "The installed program starts in a poor environment"
program=$stage/usr/bin/tallowin
run_as=()
if [ "$(id -u)" = 0 ]; then
    if dpkg-query -W -f='${Status}' tallowin 2>/dev/null | grep -q "install ok installed"; then
        echo "tallowin is installed on this machine already: running the staged copy instead of installing"
    elif DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$deb" >"$work/apt.log" 2>&1
    then
        installed=1
        program=/usr/bin/tallowin
        echo "installed $deb"
        for file in /usr/bin/tallowin /lib/udev/rules.d/70-tallowin.rules "/usr/share/applications/$app_id.desktop"; do
            [ -e "$file" ] || fail "$file missing after installing the package"
        done
    else
        cat "$work/apt.log"
        fail "the package does not install"
    fi
    # As root a read-only home is not read-only, so the program runs as nobody.
    run_as=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    owner=nobody:nogroup
else
    echo "not root: running the staged copy"
    owner=$(id -u):$(id -g)
fi
uid=$("${run_as[@]}" id -u)

mkdir -p "$work/home" "$work/read-only-home" "$work/runtime" "$work/empty" "$work/fontconfig-cache"
chown "$owner" "$work/home" "$work/read-only-home" "$work/runtime" "$work/fontconfig-cache"
chmod 700 "$work/runtime"
chmod 555 "$work/read-only-home"
# The machine's fonts less every one with Japanese glyphs.
mkdir "$work/fonts"
comm -23 <(fc-list --format '%{file}\n' | sort -u) <(fc-list --format '%{file}\n' :lang=ja | sort -u) |
    while read -r font; do ln -s "$font" "$work/fonts/"; done
cat >"$work/fonts.conf" <<EOF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>$work/fonts</dir>
  <cachedir>$work/fontconfig-cache</cachedir>
</fontconfig>
EOF
[ -n "$(FONTCONFIG_FILE=$work/fonts.conf fc-list)" ] || fail "no font without Japanese glyphs for that case"
[ -z "$(FONTCONFIG_FILE=$work/fonts.conf fc-list :lang=ja)" ] || fail "the no-Japanese-font case still has one"

# Without XDG_RUNTIME_DIR the lock lives in /tmp under the user id; Qt creates /tmp/runtime-<user>.
lock=/tmp/morvel_quillbox-$uid.lock
[ -e "$lock" ] || leftovers+=("$lock")
# The hand-over socket's folder without XDG_RUNTIME_DIR.
[ -e "/tmp/tallowin-$uid" ] || leftovers+=("/tmp/tallowin-$uid")
printf ':00000001FF\n' >"$work/blink.hex"
chmod 644 "$work/blink.hex"
if [ "$(id -u)" = 0 ] && [ ! -e /tmp/runtime-nobody ]; then leftovers+=(/tmp/runtime-nobody); fi
no_runtime_dir_ok=1
if [ -e "$lock" ] && ! flock -n "$lock" true 2>/dev/null; then
    echo "another copy of the program holds $lock: the cases without XDG_RUNTIME_DIR are skipped"
    no_runtime_dir_ok=0
fi

# case | environment beside PATH, LANG and QT_QPA_PLATFORM=offscreen
cases=(
    "desktop|HOME=$work/home XDG_RUNTIME_DIR=$work/runtime"
    "no XDG_RUNTIME_DIR|HOME=$work/home"
    "read-only home|HOME=$work/read-only-home XDG_RUNTIME_DIR=$work/runtime"
    "no icon theme|HOME=$work/home XDG_RUNTIME_DIR=$work/runtime XDG_DATA_DIRS=$work/empty XDG_DATA_HOME=$work/empty"
    "no Japanese font|HOME=$work/home XDG_RUNTIME_DIR=$work/runtime FONTCONFIG_FILE=$work/fonts.conf"
    "all at once|HOME=$work/read-only-home XDG_DATA_DIRS=$work/empty FONTCONFIG_FILE=$work/fonts.conf"
)
for row in "${cases[@]}"; do
    name=${row%%|*}
    read -r -a vars <<<"${row#*|}"
    if [[ " ${vars[*]} " != *" XDG_RUNTIME_DIR="* ]] && [ "$no_runtime_dir_ok" = 0 ]; then
        echo "skipped: $name"
        continue
    fi
    failures_before=$failures
    start=(env -i PATH=/usr/bin:/bin LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen "${vars[@]}" "${run_as[@]}" "$program")
    err=$work/stderr-${name// /-}
    "${start[@]}" 2>"$err" &
    pid=$!
    sleep 1.5
    if ! kill -0 "$pid" 2>/dev/null; then
        wait "$pid"
        fail "$name: the program ended at once (status $?)"
    else
        # A second start in the same environment must find the first copy's lock and end quietly.
        timeout 10 "${start[@]}" 2>>"$err"
        status=$?
        [ "$status" = 0 ] || fail "$name: a second copy did not end at once (status $status)"
        # A second start with a file hands it to the first copy, which takes it.
        timeout 10 "${start[@]}" "$work/blink.hex" 2>>"$err"
        status=$?
        [ "$status" = 0 ] || fail "$name: the first copy did not take a file from a second start (status $status)"
        kill -TERM "$pid"
        wait "$pid" 2>/dev/null
    fi
    # Nothing alarming on stderr. Qt itself notes a missing XDG_RUNTIME_DIR while starting, before any of our code.
    alarming=$(grep -v "^QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/runtime-" "$err")
    if [ -n "$alarming" ]; then
        fail "$name: the program printed:"
        echo "$alarming"
    fi
    [ "$failures" = "$failures_before" ] && echo "ok: $name"
done

echo
if [ "$failures" -gt 0 ]; then
    echo "$failures packaging check(s) failed"
    exit 1
fi
echo "all packaging checks passed"
