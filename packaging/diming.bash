# bash completion for diming: commands, options, the values of --format and
# --encoding, and files where a file is asked for.
_diming() {
  local cur prev command word
  COMPREPLY=()
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  command=""
  for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
    case $word in
      lookup|near|import|export|geocode|reverse) command=$word; break ;;
    esac
  done

  case $prev in
    --format)
      if [[ $command == geocode || $command == reverse || $command == export ]]; then
        COMPREPLY=($(compgen -W "csv json jsonl geojson kml" -- "$cur"))
      else
        COMPREPLY=($(compgen -W "text csv json jsonl geojson kml" -- "$cur"))
      fi
      return ;;
    --name|--province|--city|--county|--lat|--lon|--point) return ;;
    --report) COMPREPLY=($(compgen -f -- "$cur")); compopt -o filenames 2>/dev/null; return ;;
    --encoding) COMPREPLY=($(compgen -W "utf-8 gbk" -- "$cur")); return ;;
    --coordinates) COMPREPLY=($(compgen -W "original decimal dms" -- "$cur")); return ;;
    --limit) return ;;
    --file) COMPREPLY=($(compgen -f -- "$cur")); compopt -o filenames 2>/dev/null; return ;;
    -o|--output) COMPREPLY=($(compgen -f -- "$cur")); compopt -o filenames 2>/dev/null; return ;;
  esac

  local options
  case $command in
    "") COMPREPLY=($(compgen -W "lookup near import export geocode reverse --help --version" -- "$cur")); return ;;
    lookup) options="--file --exact --fuzzy --similar-if-none --format --limit --long -l --crlf --coordinates --excel-safe --quiet -q --help" ;;
    near) options="--file --format --limit --long -l --crlf --coordinates --excel-safe --quiet -q --help" ;;
    import) options="--output -o --encoding --force-encoding --truncate --skip-unknown --quiet -q --help" ;;
    export) options="--file --format --excel-safe --quiet -q --help" ;;
    geocode) options="--file --name --province --city --county --encoding --force-encoding --format --bom --excel-safe --report --output -o --quiet -q --help" ;;
    reverse) options="--file --lat --lon --point --encoding --force-encoding --format --bom --excel-safe --report --output -o --quiet -q --help" ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
  elif [[ $command == import || $command == geocode || $command == reverse ]]; then
    # The CSV table to read, or a folder on the way to it.
    COMPREPLY=($(compgen -f -X '!*.[cC][sS][vV]' -- "$cur") $(compgen -d -- "$cur"))
    compopt -o filenames 2>/dev/null
  fi
}
complete -F _diming diming
