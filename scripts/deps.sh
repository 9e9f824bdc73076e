# Sourced by the run and test scripts: installs what a fresh Debian/Ubuntu machine lacks.
# The verification protocol's PDF embeds DejaVu Sans, a font that has Cyrillic.
# Qt's PostgreSQL driver serves a laboratory's shared history.
BAROSKAN_PACKAGES="cmake g++ make qt6-base-dev qt6-base-dev-tools qt6-serialport-dev qt6-charts-dev libgl-dev locales ccache qt6-translations-l10n libqt6sql6-sqlite libqt6sql6-psql fonts-dejavu-core"
# The Debian package is built with these: dpkg-shlibdeps finds the libraries it depends on.
BAROSKAN_PACKAGE_TOOLS="dpkg-dev"
# Only the tests need these: pdftotext and pdffonts read the protocol's PDF back, pdftoppm draws
# its page for the documentation; the package's test builds the package; xmllint validates the
# Fund's upload files against the schema; the history's tests run once more on a throwaway
# PostgreSQL server (scripts/pg-throwaway).
BAROSKAN_TEST_PACKAGES="poppler-utils libxml2-utils postgresql $BAROSKAN_PACKAGE_TOOLS"

baroskan_as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

baroskan_install_deps() {
    local missing=""
    for p in $BAROSKAN_PACKAGES "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
    done
    if [ -n "$missing" ]; then
        echo "Installing:$missing"
        baroskan_as_root apt-get update
        DEBIAN_FRONTEND=noninteractive baroskan_as_root apt-get install -y $missing
    fi
    # Tests of number formatting run under a comma locale, so it must exist.
    if ! locale -a 2>/dev/null | grep -qiE '^ru_RU\.utf-?8$'; then
        if [ -f /etc/locale.gen ]; then
            baroskan_as_root sed -i 's/^# *\(ru_RU.UTF-8 UTF-8\)/\1/' /etc/locale.gen
            grep -q '^ru_RU.UTF-8 UTF-8' /etc/locale.gen ||
                echo 'ru_RU.UTF-8 UTF-8' | baroskan_as_root tee -a /etc/locale.gen >/dev/null
            baroskan_as_root locale-gen
        else
            baroskan_as_root locale-gen ru_RU.UTF-8
        fi
    fi
}
