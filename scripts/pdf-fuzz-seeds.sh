#!/usr/bin/env bash
# Writes the seed documents of the PDF fuzz target (fuzz/corpus/pdf_update/)
# again, each from another producer: qpdf from its JSON form (a plain page; a
# form with a text field over two pages under an inherited page tree, with a
# cross-reference table, with object streams, linearized), pdfTeX with
# hyperref (a form, with and without object streams), cairo (pdftocairo) and
# MuPDF (mutool create, mutool clean). Streams are left uncompressed where
# the producer allows it, so that mutations reach their syntax. The inputs
# kept from findings (regression-*) are not touched. It needs the Debian
# packages qpdf, texlive-latex-base, poppler-utils and mupdf-tools.
#
#   bash scripts/pdf-fuzz-seeds.sh
set -euo pipefail
cd "$(dirname "$0")/.."
out=fuzz/corpus/pdf_update
for tool in qpdf pdflatex pdftocairo mutool; do
    command -v "$tool" >/dev/null || { echo "pdf-fuzz-seeds.sh: needs $tool" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

text=$(printf 'BT /F1 24 Tf 72 700 Td (Seed document) Tj ET\n' | base64 -w0)
cat >"$work/plain.json" <<JSON
{"qpdf": [{"jsonversion": 2, "pdfversion": "1.7", "pushedinheritedpageresources": false,
           "calledgetallpages": false, "maxobjectid": 5},
          {"obj:1 0 R": {"value": {"/Type": "/Catalog", "/Pages": "2 0 R"}},
           "obj:2 0 R": {"value": {"/Type": "/Pages", "/Kids": ["3 0 R"], "/Count": 1}},
           "obj:3 0 R": {"value": {"/Type": "/Page", "/Parent": "2 0 R", "/MediaBox": [0, 0, 612, 792],
                                   "/Contents": "4 0 R", "/Resources": {"/Font": {"/F1": "5 0 R"}}}},
           "obj:4 0 R": {"stream": {"dict": {}, "data": "$text"}},
           "obj:5 0 R": {"value": {"/Type": "/Font", "/Subtype": "/Type1", "/BaseFont": "/Helvetica"}},
           "trailer": {"value": {"/Root": "1 0 R", "/Size": 6}}}]}
JSON
cat >"$work/form.json" <<JSON
{"qpdf": [{"jsonversion": 2, "pdfversion": "1.7", "pushedinheritedpageresources": false,
           "calledgetallpages": false, "maxobjectid": 9},
          {"obj:1 0 R": {"value": {"/Type": "/Catalog", "/Pages": "2 0 R", "/AcroForm": "8 0 R"}},
           "obj:2 0 R": {"value": {"/Type": "/Pages", "/Kids": ["9 0 R"], "/Count": 2, "/MediaBox": [0, 0, 595, 842]}},
           "obj:9 0 R": {"value": {"/Type": "/Pages", "/Parent": "2 0 R", "/Kids": ["3 0 R", "7 0 R"], "/Count": 2,
                                   "/Resources": {"/Font": {"/F1": "5 0 R"}}}},
           "obj:3 0 R": {"value": {"/Type": "/Page", "/Parent": "9 0 R", "/Contents": "4 0 R", "/Annots": ["6 0 R"]}},
           "obj:4 0 R": {"stream": {"dict": {}, "data": "$text"}},
           "obj:5 0 R": {"value": {"/Type": "/Font", "/Subtype": "/Type1", "/BaseFont": "/Helvetica"}},
           "obj:6 0 R": {"value": {"/Type": "/Annot", "/Subtype": "/Widget", "/FT": "/Tx", "/T": "u:Name",
                                   "/Rect": [72, 600, 272, 620], "/P": "3 0 R", "/V": "u:Jane"}},
           "obj:7 0 R": {"value": {"/Type": "/Page", "/Parent": "9 0 R", "/Contents": "4 0 R"}},
           "obj:8 0 R": {"value": {"/Fields": ["6 0 R"], "/SigFlags": 1, "/DA": "u:/F1 0 Tf 0 g"}},
           "trailer": {"value": {"/Root": "1 0 R", "/Size": 10}}}]}
JSON
qpdf --json-input --compress-streams=n "$work/plain.json" "$out/qpdf-classic.pdf"
qpdf --json-input --compress-streams=n "$work/form.json" "$out/qpdf-form-classic.pdf"
qpdf --json-input --compress-streams=n --object-streams=generate "$work/form.json" "$out/qpdf-form-xref-stream.pdf"
qpdf --linearize --compress-streams=n "$out/qpdf-form-classic.pdf" "$out/qpdf-form-linearized.pdf"

cat >"$work/form.tex" <<'TEX'
\pdfcompresslevel=0
\pdfobjcompresslevel=0
\documentclass{article}
\usepackage{hyperref}
\pagestyle{empty}
\begin{document}
\begin{Form}
\TextField[name=signer,width=4cm]{}
\end{Form}
\href{https://example.org/}{\rule{1cm}{1cm}}
\newpage
\rule{2cm}{1cm}
\end{document}
TEX
sed 's/\\pdfobjcompresslevel=0/\\pdfobjcompresslevel=2/' "$work/form.tex" >"$work/streams.tex"
# pdfTeX ends with a failure over the ZapfDingbats metrics that hyperref asks
# for and TeX Live's base set lacks; the document is written all the same.
for name in form streams; do
    (cd "$work" && pdflatex -interaction=nonstopmode "$name.tex" >/dev/null 2>&1) || true
    [ -s "$work/$name.pdf" ] || { echo "pdf-fuzz-seeds.sh: pdflatex wrote no $name.pdf" >&2; exit 1; }
done
cp "$work/form.pdf" "$out/pdflatex-hyperref-form.pdf"
cp "$work/streams.pdf" "$out/pdflatex-hyperref-object-streams.pdf"

pdftocairo -pdf "$out/qpdf-form-classic.pdf" "$out/cairo.pdf"
printf '%%%%MediaBox 0 0 300 200\n%%%%Font F1 Helvetica\nBT /F1 12 Tf 20 100 Td (mutool page) Tj ET\n' >"$work/page.txt"
mutool create -o "$out/mutool-create.pdf" "$work/page.txt"
mutool clean -d -gg "$out/qpdf-form-xref-stream.pdf" "$out/mutool-clean.pdf"
ls -l "$out"
