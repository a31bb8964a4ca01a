# Prints "<record> <member>" for each data member of the named structs and
# each enumerator of the named enums, in declaration order.
#   awk -v names="A B C" -f record_fields.awk header...
BEGIN { n = split(names, list, " "); for (i = 1; i <= n; i++) wanted[list[i]] = 1 }
{
  line = $0
  sub(/\/\/.*/, "", line)
}
current == "" && match(line, /^(struct|enum class) [A-Za-z0-9_]+/) {
  split(substr(line, RSTART, RLENGTH), words, " ")
  name = words[words[1] == "enum" ? 3 : 2]
  if (!(name in wanted)) next
  kind = words[1]
  if (line ~ /\{.*\}/) {  # a one-line enum
    body = line; sub(/^[^{]*\{/, "", body); sub(/\}.*/, "", body)
    m = split(body, items, ",")
    for (i = 1; i <= m; i++) { item = items[i]; gsub(/[ \t]/, "", item); sub(/=.*/, "", item); if (item != "") print name, item }
    next
  }
  if (line ~ /;[ \t]*$/) next  # a declaration only
  current = name; depth = 0
}
current != "" {
  opens = gsub(/\{/, "{", line); closes = gsub(/\}/, "}", line)
  if (depth == 1) {
    if (kind == "enum") {
      if (match(line, /^[ \t]*[A-Za-z_][A-Za-z0-9_]*[ \t]*(=|,)/)) {
        item = substr(line, RSTART, RLENGTH); gsub(/[ \t=,]/, "", item); print current, item
      }
    } else if (line !~ /\(/ && line !~ /^[ \t]*(using|static|public|private|protected|friend)/ &&
               match(line, /[A-Za-z_][A-Za-z0-9_]*[ \t]*(=[^;]*|\{[^;]*\}|\[[^;]*\])?[ \t]*;[ \t]*$/)) {
      member = substr(line, RSTART, RLENGTH); sub(/[ \t]*(=|\{|\[|;).*/, "", member); print current, member
    } else if (kind == "struct" && line !~ /\(/ && match(line, /[A-Za-z_][A-Za-z0-9_]*\{+[ \t]*$/)) {
      member = substr(line, RSTART, RLENGTH); sub(/\{.*/, "", member); print current, member  # initialiser on the lines below
    }
  }
  depth += opens - closes
  if (depth <= 0 && (opens > 0 || closes > 0)) current = ""
}
