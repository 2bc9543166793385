#!/usr/bin/env bash
# Each source folder includes headers only from itself and the libraries it builds on, so the
# library graph keeps no circles (a static link would not notice one). Usage: layering.sh <src>
set -euo pipefail
src=$1
declare -A below=(
  [engine]=""
  [engine/sdl]="engine"
  [engine/chromium]="engine"
  [store]="engine"
  [economy]="engine store"
  [server]="engine"
  [playfield]="engine store economy"
  [cannon]="engine store economy playfield"
  [items]="engine store economy playfield cannon"
  [payment]="engine store server"
  [menus]="engine store economy playfield cannon items server payment"
  [content]="engine store economy playfield cannon items server payment menus"
  [app]="engine engine/sdl engine/chromium store economy playfield cannon items server payment menus content"
)
bad=0
for dir in "${!below[@]}"; do
  [ -d "$src/$dir" ] || continue
  allowed=" $dir ${below[$dir]} "
  for f in "$src/$dir"/*.h "$src/$dir"/*.cpp; do
    [ -e "$f" ] || continue
    while IFS= read -r inc; do
      folder=${inc%/*}
      case "$allowed" in *" $folder "*) ;; *)
        echo "${f#"$src"/} includes $inc: $dir does not build on $folder"
        bad=1 ;;
      esac
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([a-z_]*\(\/sdl\|\/chromium\)\{0,1\}\/[^"]*\)".*/\1/p' "$f")
  done
done
for d in "$src"/*/ "$src"/engine/*/; do
  d=${d%/}
  d=${d#"$src"/}
  [ -n "${below[$d]+x}" ] || { echo "$d: a source folder the layering table does not know"; bad=1; }
done
exit $bad
