#!/usr/bin/env bash
# The translations of the launcher's own texts outside the page: the template says what the
# sources say, and every language translates every text but the brand names.
# usage: check_translations.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

msgids() { msgcat --no-location --no-wrap --sort-output "$1" | grep '^msgid ' ; }
xgettext --from-code=UTF-8 --keyword=_ --add-comments=Translators: -o "$work/fresh.pot" -f po/POTFILES
if ! diff <(msgids "$work/fresh.pot") <(msgids po/brackenfield-launcher.pot) >"$work/diff"; then
  echo "po/brackenfield-launcher.pot is not what the sources say (run scripts/update-translations):"
  cat "$work/diff"
  exit 1
fi
for language in $(cat po/LINGUAS); do
  po=po/$language.po
  msgfmt --check -o /dev/null "$po"
  msgcmp --use-untranslated "$po" "$work/fresh.pot"
  untranslated=$(msgattrib --untranslated --no-obsolete --no-wrap "$po" | grep '^msgid "[^"]' | sort || true)
  expected=$(printf 'msgid "Brackenfield launcher"\nmsgid "Brackenfield"\n' | sort)
  [ "$untranslated" = "$expected" ] || { echo "$po leaves untranslated:"; echo "$untranslated"; exit 1; }
  fuzzy=$(msgattrib --only-fuzzy --no-obsolete "$po" | grep -c '^msgid "[^"]' || true)
  [ "$fuzzy" = 0 ] || { echo "$po has $fuzzy fuzzy texts"; exit 1; }
done
echo "translations: checked"
