# Processes through /proc, for machines without procps.

# "PID STATE" for each child of a process.
children_of() {
  local parent=$1 stat line fields
  for stat in /proc/[0-9]*/stat; do
    { read -r line <"$stat"; } 2>/dev/null || continue  # it may end meanwhile
    # After the command name, which may hold blanks: state, parent, ...
    read -r -a fields <<<"${line##*) }"
    [ "${fields[1]}" = "$parent" ] && echo "${line%% *} ${fields[0]}"
  done
  return 0
}

# The process id of a child of a process, or nothing.
first_child() {
  local c
  c=$(children_of "$1")
  c=${c%%$'\n'*}
  echo "${c%% *}"
}

# A child that has ended and was not reaped.
has_zombie_child() { [[ $(children_of "$1") == *" Z"* ]]; }
