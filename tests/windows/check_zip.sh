#!/usr/bin/env bash
# Checks a Windows ZIP package as a user unpacks it:
#   check_zip.sh ZIP VERSION WIDTH      (WIDTH win64 or win32)
# - its name is kolvadex-VERSION-WIDTH.zip and every entry lies in the folder
#   kolvadex-VERSION-WIDTH/;
# - it holds bin/kolvadex.exe, bin/kolvadex-cred.exe, bin/kolvadex-check.exe,
#   README.md, the three manual pages as text (kolvadex.txt, ...) and the
#   journal table's definitions (journal/sqlite.sql, ...), and nothing else
#   but the folders bin/ and journal/;
# - every line of the text files ends with CR LF (no bare LF, no lone CR);
# - each program is a Windows executable of that width (objdump) whose version
#   resource, read back with the cross toolchain's windres, carries VERSION
#   in four numbers (1.2.0 as 1.2.0.0) in its fixed part and its strings, in
#   German (language 0x0407, code page 1252), and whose manifest runs it as
#   the invoker.
# Prints one line per problem and ends with status 1 when there is any.
set -uo pipefail
zip=$1 version=$2 width=$3
top=kolvadex-$version-$width
case $width in
  win64) triple=x86_64-w64-mingw32 format=pei-x86-64 ;;
  win32) triple=i686-w64-mingw32 format=pei-i386 ;;
  *) echo "check_zip.sh: width win64 or win32, not $width" >&2; exit 2 ;;
esac
problems=0
problem() {
  echo "check_zip.sh: $(basename "$zip"): $*"
  problems=$((problems + 1))
}

[ "$(basename "$zip")" = "$top.zip" ] || problem "the name is not $top.zip"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && cmake -E tar xf "$(realpath "$zip")") || problem "cannot be unpacked"

programs=(kolvadex kolvadex-cred kolvadex-check)
journal=(journal/sqlite.sql journal/postgresql.sql journal/oracle.sql)
expected=$(printf '%s\n' "$top/" "$top/README.md" "$top/bin/" "$top/journal/"
  for program in "${programs[@]}"; do printf '%s\n' "$top/bin/$program.exe" "$top/$program.txt"; done
  for definition in "${journal[@]}"; do printf '%s\n' "$top/$definition"; done)
found=$(cd "$work" && find . -mindepth 1 \( -type d -printf '%P/\n' \) -o -printf '%P\n' | LC_ALL=C sort)
[ "$found" = "$(LC_ALL=C sort <<<"$expected")" ] ||
  problem "holds"$'\n'"$found"$'\n'"instead of"$'\n'"$expected"

for text in README.md "${programs[@]/%/.txt}" "${journal[@]}"; do
  file=$work/$top/$text
  [ -s "$file" ] || continue
  lf=$(tr -cd '\n' <"$file" | wc -c)
  cr=$(tr -cd '\r' <"$file" | wc -c)
  crlf=$(grep -c $'\r$' "$file")
  last=$(tail -c 1 "$file" | od -An -tx1 | tr -d ' ')
  if [ "$lf" -eq 0 ] || [ "$cr" -ne "$lf" ] || [ "$crlf" -ne "$lf" ] || [ "$last" != 0a ]; then
    problem "$text: $lf line feeds, $cr CRs, $crlf lines with CR LF (every line must end with CR LF)"
  fi
done

# The version in four numbers, 0 where VERSION has fewer.
IFS=. read -r -a numbers <<<"$version"
while [ "${#numbers[@]}" -lt 4 ]; do numbers+=(0); done
version4=$(IFS=.; echo "${numbers[*]:0:4}")

for program in "${programs[@]}"; do
  exe=$work/$top/bin/$program.exe
  [ -f "$exe" ] || continue
  "$triple-objdump" -f "$exe" | grep -q "file format $format\$" || problem "$program.exe is not $format"
  resource=$("$triple-windres" -i "$exe" -O rc 2>&1)
  for line in "FILEVERSION ${version4//./, }" "PRODUCTVERSION ${version4//./, }" \
    "VALUE \"FileVersion\", \"$version4\"" "VALUE \"ProductVersion\", \"$version4\"" \
    "VALUE \"ProductName\", \"KOLVADEX\"" "VALUE \"OriginalFilename\", \"$program.exe\"" \
    "LANGUAGE 7, 1" "BLOCK \"040704E4\"" "VALUE \"Translation\", 0x407, 1252"; do
    grep -qF "$line" <<<"$resource" || problem "$program.exe: its version resource lacks: $line"
  done
  grep -q 'requestedExecutionLevel level=""asInvoker""' <<<"$resource" ||
    problem "$program.exe: its manifest does not run it as the invoker"
done

[ "$problems" -eq 0 ]
