# fish completion for quillvault

function __quillvault_command_is
    set -l words (commandline -opc)
    test (count $words) -ge 2; and contains -- $words[2] $argv
end

function __quillvault_wants_letter
    set -l words (commandline -opc)
    test (count $words) -eq 2; and contains -- $words[2] $argv
end

# Only the temporary and drive modes leave a folder open to close later.
function __quillvault_mode_opens
    set -l words (commandline -opc)
    test (count $words) -ge 3; and test $words[2] = u; and contains -- $words[3] -t -i
end

complete -c quillvault -f
complete -c quillvault -n __fish_use_subcommand -a p -d 'Protect a folder'
complete -c quillvault -n __fish_use_subcommand -a u -d 'Unprotect a folder'
complete -c quillvault -n __fish_use_subcommand -a Folderlock -d 'Open the windows on a folder'
complete -c quillvault -n __fish_use_subcommand -a RightClickMenu -d 'Add (1) or remove (0) the file-manager entry'
complete -c quillvault -n __fish_use_subcommand -a SetNtfs8Dot3 -d 'Accepted for compatibility'
complete -c quillvault -n __fish_use_subcommand -l help -d 'Show the help'
complete -c quillvault -n __fish_use_subcommand -l version -d 'Show the version'

complete -c quillvault -n '__quillvault_wants_letter p' -a '-n' -d 'Normal: hides only'
complete -c quillvault -n '__quillvault_wants_letter p' -a '-h' -d 'High: fixed mask'
complete -c quillvault -n '__quillvault_wants_letter p' -a '-x' -d 'Highest: Blowfish'
complete -c quillvault -n '__quillvault_wants_letter u' -a '-c' -d 'Complete'
complete -c quillvault -n '__quillvault_wants_letter u' -a '-t' -d 'Temporary'
complete -c quillvault -n '__quillvault_wants_letter u' -a '-i' -d 'Virtual drive'

complete -c quillvault -n '__quillvault_command_is p u; and not __quillvault_wants_letter p u' -l passfile -r -F -d 'Password from the first line of a file'
complete -c quillvault -n '__quillvault_command_is p u; and not __quillvault_wants_letter p u' -l extpass -x -a '(__fish_complete_command)' -d 'Password from a command'
complete -c quillvault -n '__quillvault_command_is p u; and not __quillvault_wants_letter p u' -l progress -d 'Progress lines even without a terminal'
complete -c quillvault -n '__quillvault_command_is p u; and not __quillvault_wants_letter p u' -s q -l quiet -d 'Print nothing but errors'
complete -c quillvault -n '__quillvault_command_is p u Folderlock; and not __quillvault_wants_letter p u' -a '(__fish_complete_directories)'
complete -c quillvault -n '__quillvault_wants_letter RightClickMenu' -a '1' -d 'Add the entry'
complete -c quillvault -n '__quillvault_wants_letter RightClickMenu' -a '0' -d 'Remove the entry'
complete -c quillvault -n __quillvault_mode_opens -l close-after -x -d 'Protect the folder again after MINUTES minutes'
