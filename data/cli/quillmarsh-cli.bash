# bash completion for quillmarsh-cli: commands, subcommands, flags and their values, and the
# account numbers and option keys of the data folder in use (asked of quillmarsh-cli itself).

_quillmarsh_cli_commands="check account options lists junk delete delete-spam preview save-part autorespond rules run help"
_quillmarsh_cli_globals="-h --help --version -q -v --timeout --transcript --debug"
_quillmarsh_cli_add_flags="--name --server --port --login --security --smtp-server --smtp-port --smtp-security"
_quillmarsh_cli_edit_flags="$_quillmarsh_cli_add_flags --smtp-auth --smtp-login --smtp-password-stdin --cert-pin --smtp-cert-pin --enabled --interval --colour"
_quillmarsh_cli_colours="clBlack clMaroon clGreen clOlive clNavy clPurple clTeal clGray clSilver clMedGray clRed clLime clYellow clBlue clFuchsia clAqua clWhite clMoneyGreen clSkyBlue clCream"

# Runs quillmarsh-cli on the data folder the command line names (if any), quietly.
_quillmarsh_cli_ask() {
    local folder=()
    [[ -n $_qm_folder ]] && folder=("$_qm_folder")
    command "$_qm_program" "${folder[@]}" "$@" 2>/dev/null </dev/null
}

# Files (-f) or folders (-d) named by the word being completed, spaces and all.
_quillmarsh_cli_files() {
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen "$1" -- "$cur")
}

# (Not asked while a flag is completed: the numbers would not be offered.)
_quillmarsh_cli_accounts() {
    [[ $cur == -* ]] && return
    _quillmarsh_cli_ask account list | sed -n 's/^\([0-9][0-9]*\)\. .*/\1/p'
}

# The junk entries' file names, as 'junk' lists them last on each entry's line.
_quillmarsh_cli_junk_files() {
    local name
    while IFS= read -r name; do
        [[ $name == "$cur"* ]] && COMPREPLY+=("$(printf '%q' "$name")")
    done < <(_quillmarsh_cli_ask junk | sed -n 's/^   .* | [0-9][0-9]* KB | //p')
}

_quillmarsh_cli_option_keys() {
    _quillmarsh_cli_ask options | sed -n 's/^\([A-Za-z][A-Za-z0-9_.]*\) .*/\1/p'
}

_quillmarsh_cli() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local _qm_program=${COMP_WORDS[0]} _qm_folder="" command="" word i
    local args=() # the command's words before the one completed, flags and values left out
    COMPREPLY=()

    # A value of an option that takes one.
    case $prev in
    --timeout | --port | --smtp-port | --name | --server | --login | --smtp-server | \
        --smtp-login | --cert-pin | --smtp-cert-pin | --interval | --subject | --id)
        return ;;
    --transcript | --message-file)
        _quillmarsh_cli_files -f
        return ;;
    --security | --smtp-security)
        COMPREPLY=($(compgen -W "0 1 2 3" -- "$cur"))
        return ;;
    --smtp-auth)
        COMPREPLY=($(compgen -W "0 1 2" -- "$cur"))
        return ;;
    --enabled)
        COMPREPLY=($(compgen -W "0 1" -- "$cur"))
        return ;;
    --colour)
        COMPREPLY=($(compgen -W "$_quillmarsh_cli_colours" -- "$cur"))
        return ;;
    esac

    # The data folder, the command and the command's words so far.
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        case $word in
        --timeout | --transcript | --name | --server | --port | --login | --security | \
            --smtp-server | --smtp-port | --smtp-security | --smtp-auth | --smtp-login | \
            --cert-pin | --smtp-cert-pin | --enabled | --interval | --colour | --subject | \
            --message-file | --id | --junk)
            ((i++)) ;;
        -*) ;;
        *)
            if [[ -n $command ]]; then
                args+=("$word")
            elif [[ $word != */* && " $_quillmarsh_cli_commands " == *" $word "* ]]; then
                command=$word
            elif [[ -z $_qm_folder ]]; then
                _qm_folder=${word/#\~/$HOME}
            fi ;;
        esac
    done

    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "$_quillmarsh_cli_globals" -- "$cur"))
        elif [[ $cur == */* || $cur == [.~]* ]]; then
            _quillmarsh_cli_files -d
        else
            COMPREPLY=($(compgen -W "$_quillmarsh_cli_commands" -- "$cur"))
        fi
        return
    fi

    local n=${#args[@]} words="" flags=""
    local sub=${args[0]-}
    case $command in
    check)
        flags="--json --dry-run --yes"
        ((n == 0)) && words=$(_quillmarsh_cli_accounts) ;;
    account)
        if ((n == 0)); then
            words="list add edit test password move remove"
        else
            case $sub in
            add) flags="$_quillmarsh_cli_add_flags --trust-existing" ;;
            edit)
                ((n == 1)) && words=$(_quillmarsh_cli_accounts)
                ((n >= 2)) && flags=$_quillmarsh_cli_edit_flags ;;
            test | password) ((n == 1)) && words=$(_quillmarsh_cli_accounts) ;;
            move) ((n <= 2)) && words=$(_quillmarsh_cli_accounts) ;;
            remove)
                ((n == 1)) && words=$(_quillmarsh_cli_accounts)
                flags="--yes" ;;
            esac
        fi ;;
    options)
        ((n == 0)) && words="get set" && flags="--json"
        ((n == 1)) && [[ $sub == get || $sub == set ]] && words=$(_quillmarsh_cli_option_keys) ;;
    lists)
        ((n == 0)) && words="add remove import"
        ((n == 1)) && words="allow block"
        if ((n == 2)) && [[ $sub == import ]]; then
            _quillmarsh_cli_files -f
            return
        fi ;;
    junk)
        flags="--json"
        ((n == 0)) && words=$(_quillmarsh_cli_accounts) ;;
    delete | delete-spam | save-part)
        [[ $command == save-part ]] && flags="--force"
        if ((n == 0)); then
            words=$(_quillmarsh_cli_accounts)
        elif [[ $command == save-part ]] && ((n == 3)); then
            _quillmarsh_cli_files -f
            return
        fi ;;
    preview)
        if [[ $prev == --junk ]]; then
            # A junk entry, or the path of a stored message.
            if [[ $cur == */* || $cur == [.~]* ]]; then
                _quillmarsh_cli_files -f
            else
                _quillmarsh_cli_junk_files
            fi
            return
        fi
        flags="--json --junk"
        ((n == 0)) && words=$(_quillmarsh_cli_accounts) ;;
    autorespond)
        ((n == 0)) && words="set"
        [[ $sub == set ]] && flags="--subject --message-file --id" ;;
    rules)
        ((n == 0)) && words="import remove move"
        if ((n == 1)) && [[ $sub == import ]]; then
            _quillmarsh_cli_files -f
            return
        fi ;;
    help)
        ((n == 0)) && words=$_quillmarsh_cli_commands ;;
    esac

    if [[ $cur == -* ]]; then
        # Global options work after the command too (--transcript before it only).
        COMPREPLY=($(compgen -W "$flags -h --help -q -v --timeout --debug" -- "$cur"))
    else
        COMPREPLY=($(compgen -W "$words" -- "$cur"))
    fi
}

complete -F _quillmarsh_cli quillmarsh-cli
