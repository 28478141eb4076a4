#!/usr/bin/env bash
# Starts the real program under Xvfb, pastes a sample text, presses the buttons with xdotool and
# saves screenshots of the window after a conversion, with the find bar open on the document,
# after a middle-click paste of what a triple click selected, of the notice and failure boxes, of
# the warning for a text cut short (with the window behind it), of the formatted view with the
# sample invoice's summary (also in a dark palette), of a Latin-1 document, of the save dialog
# in a Portuguese session, of a distribution response's list, and of the signature line of
# an NF-e signed as the tests sign them (and of one altered after signing).
#   tools/screenshots.sh [SAMPLE.b64] [OUTPUT-FOLDER]
set -euo pipefail
cd "$(dirname "$0")/.."
sample=${1:-}
out=${2:-docs/screenshots}
# make-signed-sample signs with the tests' support code, so the build has the tests on.
./tools/deps.sh tests screenshots
./tools/build.sh --target verlaxo --target make-signed-sample -DVERLAXO_BUILD_TESTS=ON
mkdir -p "$out"
# The program remembers the Formatar choice and the zoom: kept here, away from the user's own.
XDG_CONFIG_HOME=$(mktemp -d)
export XDG_CONFIG_HOME

if [[ -z "$sample" ]]; then
    # A document of our own: an invoice of a few lines, gzip-compressed and Base64-encoded.
    sample=$(mktemp)
    printf '<?xml version="1.0" encoding="UTF-8"?><nfeProc versao="4.00"><NFe><infNFe Id="NFe35200112345678000199550010000012341000012345"><ide><natOp>Venda de mercadoria</natOp><dhEmi>2026-12-15T10:00:00-03:00</dhEmi></ide><emit><xNome>Padaria Pão de Açúcar Ltda</xNome><enderEmit><xLgr>Rua da Conceição</xLgr><xMun>São Paulo</xMun></enderEmit></emit><det nItem="1"><prod><xProd>Pão francês</xProd><qCom>12</qCom><vProd>9.60</vProd></prod></det><det nItem="2"><prod><xProd>Café torrado 500 g</xProd><qCom>1</qCom><vProd>18.90</vProd></prod></det><total><vNF>28.50</vNF></total></infNFe></NFe></nfeProc>' \
        | gzip -6 | base64 > "$sample"
fi

display=:$((90 + RANDOM % 9))
Xvfb "$display" -screen 0 1920x1200x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=$display
sleep 1
# A window manager, so that title bars show the captions.
openbox >/dev/null 2>&1 &
wm=$!
cleanup() { kill "${app:-}" "$wm" "$xvfb" 2>/dev/null || true; }
trap cleanup EXIT
sleep 1

# The window's caption, by a part of it in ASCII: under a locale that the C library does not
# have, the legacy WM_NAME that xdotool matches holds the caption's UTF-8 bytes as Latin-1.
window_name="Zip/GZip em base64 para File"

window_shot() { # name of the window, file
    local id
    id=$(xdotool search --sync --onlyvisible --name "$1" | tail -n 1)
    sleep 0.5
    import -frame -window "$id" "$2"
}

# Puts the text on standard input in place of what the upper box of the window $main holds,
# through the clipboard, as a user does.
paste_text() {
    xclip -selection clipboard -i
    xdotool mousemove --window "$main" 100 100 click 1
    xdotool key --window "$main" ctrl+a ctrl+v
}

./build/ui/verlaxo &
app=$!
main=$(xdotool search --sync --onlyvisible --name "$window_name")
sleep 0.5

# Paste the sample into the upper box (through the clipboard, as a user does) and convert.
paste_text < "$sample"
xdotool mousemove --window "$main" 785 425 click 1
sleep 0.5
import -frame -window "$main" "$out/converted.png"

# Ctrl+F in the document: typing finds the first match in any case, Enter the next one.
xdotool mousemove --window "$main" 100 300 click 1
xdotool key --window "$main" ctrl+f
sleep 0.3
xdotool type --window "$main" --delay 50 "xprod"
xdotool key --window "$main" Return
sleep 0.5
import -frame -window "$main" "$out/find.png"
xdotool key --window "$main" Escape

# A triple click takes the document's line, which becomes the primary selection; a middle click
# in the emptied upper box pastes it there.
xdotool mousemove --window "$main" 100 100 click 1
xdotool key --window "$main" ctrl+a Delete
xdotool mousemove --window "$main" 100 262 click --repeat 3 --delay 60 1
sleep 0.3
xdotool mousemove --window "$main" 100 60 click 2
sleep 0.5
import -frame -window "$main" "$out/middle-click-paste.png"

# Empty the upper box and convert: the notice.
xdotool mousemove --window "$main" 100 100 click 1
xdotool key --window "$main" ctrl+a Delete
xdotool mousemove --window "$main" 785 425 click 1
window_shot "^Verlaxo$" "$out/notice.png"
xdotool key Escape
sleep 0.3

# Text that is no gzip: the failure box.
printf 'SGVsbG8sIFZlcmxheG8h' | paste_text
xdotool mousemove --window "$main" 785 425 click 1
window_shot "^Verlaxo$" "$out/failure.png"
xdotool key Escape
sleep 0.3

# The first half of the sample: what it holds is shown, and the warning says it is not all.
head -c "$(( $(wc -c < "$sample") / 2 ))" "$sample" | paste_text
xdotool mousemove --window "$main" 785 425 click 1
sleep 0.5
import -window root png:- | convert - -trim +repage "$out/cut-short.png"
xdotool key Escape
sleep 0.3

# The formatted view (Ctrl+Shift+F) of the sample invoice, its summary line above the text.
paste_text < "$sample"
xdotool key --window "$main" ctrl+Return
xdotool key --window "$main" ctrl+shift+f
sleep 0.8
import -frame -window "$main" "$out/formatted.png"

# A document in ISO-8859-1, shown in the character set it declares (back to the exact view).
xdotool key --window "$main" ctrl+shift+f
printf '<?xml version="1.0" encoding="ISO-8859-1"?>\n<cteProc><CTe><infCte><emit><xNome>Jo\xe3o Concei\xe7\xe3o Transportes</xNome></emit><vPrest><xNome>Alum\xednio</xNome></vPrest></infCte></CTe></cteProc>\n' \
    | gzip -6 | base64 | paste_text
xdotool key --window "$main" ctrl+Return
sleep 0.5
import -frame -window "$main" "$out/latin1.png"
kill "$app"
wait "$app" 2>/dev/null || true

# The formatted view in a dark palette (a style sheet gives the boxes dark colours; the syntax
# colours follow the palette).
dark=$(mktemp --suffix=.qss)
printf 'QWidget { color: #e0e0e0; background-color: #2b2b2b; }\nTextBox { color: #e0e0e0; background-color: #1e1e1e; }\n' > "$dark"
./build/ui/verlaxo -style Fusion -stylesheet "$dark" &
app=$!
main=$(xdotool search --sync --onlyvisible --name "$window_name")
sleep 0.5
paste_text < "$sample"
xdotool key --window "$main" ctrl+Return
xdotool key --window "$main" ctrl+shift+f
sleep 0.8
import -frame -window "$main" "$out/formatted-dark.png"
kill "$app"
wait "$app" 2>/dev/null || true
rm -f "$dark"

# The save dialog in a Brazilian Portuguese session: Qt's texts from Qt's catalogues (no desktop
# platform theme here, so it is Qt's own dialog), the window's texts as always.
LANG=pt_BR.UTF-8 LANGUAGE=pt_BR ./build/ui/verlaxo &
app=$!
main=$(xdotool search --sync --onlyvisible --name "$window_name")
sleep 0.5
paste_text < "$sample"
xdotool mousemove --window "$main" 785 425 click 1
sleep 0.3
xdotool mousemove --window "$main" 704 425 click 1
window_shot "^Salvar como$" "$out/save-dialog-pt_BR.png"
xdotool key Escape
sleep 0.3
kill "$app"
wait "$app" 2>/dev/null || true

# A distribution response of 50 documents in every state (make-signed-sample --response), opened
# as `verlaxo resposta.xml` with its root trusted and converted: the list, filled, above the
# first document.
listed=$(mktemp -d)
./build/tests/support/make-signed-sample --response 50 "$listed"
XDG_CONFIG_HOME=$listed/config ./build/ui/verlaxo --ca-dir "$listed" "$listed/resposta.xml" &
app=$!
main=$(xdotool search --sync --onlyvisible --name "$window_name")
xdotool windowmove "$main" 40 40 windowsize "$main" 1500 960
sleep 0.5
xdotool key --window "$main" ctrl+Return
sleep 3
import -frame -window "$main" "$out/response.png"
kill "$app"
wait "$app" 2>/dev/null || true
rm -rf "$listed"

# An NF-e signed with the tests' hierarchy, checked against its root (--ca-dir): the summary line
# gains the signature's state, signer and chain; then the same NF-e with its total altered after
# signing. The window is widened so that the signature line is not cut; settings of its own, so
# that Ctrl+Shift+F turns the formatted view on whatever the runs above left remembered.
signed=$(mktemp -d)
./build/tests/support/make-signed-sample "$signed"
XDG_CONFIG_HOME=$signed/config ./build/ui/verlaxo --ca-dir "$signed" &
app=$!
main=$(xdotool search --sync --onlyvisible --name "$window_name")
xdotool windowmove "$main" 40 40 windowsize "$main" 1820 560
sleep 0.5
paste_text < "$signed/assinado.b64"
xdotool key --window "$main" ctrl+Return
xdotool key --window "$main" ctrl+shift+f
sleep 0.8
import -frame -window "$main" "$out/signature.png"
paste_text < "$signed/alterado.b64"
xdotool key --window "$main" ctrl+Return
sleep 0.8
import -frame -window "$main" "$out/signature-altered.png"
kill "$app"
wait "$app" 2>/dev/null || true
rm -rf "$signed"

# The same window at larger scale factors: nothing may overlap or be cut.
for scale in 1.5 2; do
    QT_SCALE_FACTOR=$scale ./build/ui/verlaxo &
    app=$!
    main=$(xdotool search --sync --onlyvisible --name "$window_name")
    paste_text < "$sample"
    sleep 0.5
    import -frame -window "$main" "$out/scale-$scale.png"
    kill "$app"
    wait "$app" 2>/dev/null || true
done
# The reading (Visualizar) of each kind, from the invented documents in tools/samples: an NF-e
# scrolled to its items, a CT-e, an MDF-e; a response holding that NF-e and its registered
# cancellation, both signed (the invoice says it is cancelled at its top), then the event itself
# (Alt+PgDn); and the first page of the NF-e exported as PDF (Ctrl+Shift+E).
reading=$(mktemp -d)
# The NF-e and its cancellation signed by the tests' company, so that the cancellation holds.
./build/tests/support/make-signed-sample --sign "$reading" infNFe tools/samples/nfe.xml \
    infEvento tools/samples/cancelamento.xml
cp tools/samples/cte.xml tools/samples/mdfe.xml "$reading/"
for kind in nfe cte mdfe cancelamento; do
    gzip -6 -c "$reading/$kind.xml" | base64 -w 0 > "$reading/$kind.b64"
done
{
    printf '<?xml version="1.0" encoding="UTF-8"?><retDistDFeInt xmlns="http://www.portalfiscal.inf.br/nfe" versao="1.01"><tpAmb>1</tpAmb><verAplic>1.5.11</verAplic><cStat>138</cStat><xMotivo>Documento(s) localizado(s)</xMotivo><dhResp>2026-12-16T09:00:00-03:00</dhResp><ultNSU>000000000052042</ultNSU><maxNSU>000000000052042</maxNSU><loteDistDFeInt>'
    printf '<docZip NSU="000000000052041" schema="procNFe_v4.00.xsd">%s</docZip>' "$(cat "$reading/nfe.b64")"
    printf '<docZip NSU="000000000052042" schema="procEventoNFe_v1.00.xsd">%s</docZip>' "$(cat "$reading/cancelamento.b64")"
    printf '</loteDistDFeInt></retDistDFeInt>\n'
} > "$reading/resposta.xml"
# One document's reading in a window of WIDTH x HEIGHT, after the keys (or "wheelN": N turns of
# the mouse wheel over the reading) that follow; no screenshot for an empty name. Visualizar is on
# in these settings.
reading_shot() { # file, screenshot, width, height, keys...
    local file=$1 shot=$2 width=$3 height=$4
    shift 4
    XDG_CONFIG_HOME=$reading/config ./build/ui/verlaxo --ca-dir "$reading" "$file" &
    app=$!
    main=$(xdotool search --sync --onlyvisible --name "$window_name")
    xdotool windowmove "$main" 40 40 windowsize "$main" "$width" "$height"
    sleep 0.5
    xdotool key --window "$main" ctrl+Return
    sleep 1.5
    for key in "$@"; do
        if [[ $key == wheel* ]]; then
            xdotool mousemove --window "$main" 500 700
            for _ in $(seq "${key#wheel}"); do xdotool click 5; done
        else
            xdotool key --window "$main" "$key"
        fi
        sleep 0.8
    done
    if [[ -n $shot ]]; then import -frame -window "$main" "$shot"; fi
}
mkdir -p "$reading/config/verlaxo"
printf '[reading]\nvisualized=true\n' > "$reading/config/verlaxo/verlaxo.conf"
reading_shot "$reading/nfe.b64" "$out/reading-nfe.png" 1100 1000 wheel8
kill "$app"; wait "$app" 2>/dev/null || true
reading_shot "$reading/cte.b64" "$out/reading-cte.png" 1100 1000 wheel6
kill "$app"; wait "$app" 2>/dev/null || true
reading_shot "$reading/mdfe.b64" "$out/reading-mdfe.png" 1100 1000 wheel6
kill "$app"; wait "$app" 2>/dev/null || true
reading_shot "$reading/resposta.xml" "$out/reading-cancelled.png" 1100 1000
xdotool key --window "$main" alt+Next
sleep 1
import -frame -window "$main" "$out/reading-event.png"
kill "$app"; wait "$app" 2>/dev/null || true
reading_shot "$reading/nfe.b64" "" 1100 1000
xdotool key --window "$main" ctrl+shift+e
xdotool search --sync --onlyvisible --name "Exportar PDF" >/dev/null
sleep 0.5
xdotool type --delay 20 "$reading/leitura.pdf"
xdotool key Return
for _ in $(seq 50); do [[ -s $reading/leitura.pdf ]] && break; sleep 0.2; done
pdftoppm -png -r 70 -f 1 -l 1 -singlefile "$reading/leitura.pdf" "$out/reading-pdf"
kill "$app"; wait "$app" 2>/dev/null || true
rm -rf "$reading"

echo "Screenshots in $out: converted.png find.png middle-click-paste.png notice.png failure.png" \
    "cut-short.png formatted.png latin1.png formatted-dark.png" \
    "save-dialog-pt_BR.png response.png signature.png signature-altered.png scale-1.5.png" \
    "scale-2.png reading-nfe.png reading-cte.png reading-mdfe.png reading-cancelled.png" \
    "reading-event.png reading-pdf.png"
