# SPDX-License-Identifier: MIT
# One subcommand's help from the command-line parser (a summary line, a
# "Usage:" line, then headings such as "Options:" over indented entries whose
# name and text are apart by two blanks or more, long names with their text on
# the next line) as a subsection of roff.
function esc(s) {
  gsub(/\\/, "\\e", s)
  gsub(/-/, "\\-", s)
  sub(/^[.']/, "\\\\\\&&", s)
  return s
}
NR == 1 { summary = $0; next }
/^Usage: / { sub(/^Usage: /, ""); printf ".SS \"%s\"\n%s\n", esc($0), esc(summary); next }
/^$/ { next }
/^[^ ].*:$/ { printf ".PP\n\\fI%s\\fR\n", esc($0); next }
/^      / { sub(/^ +/, ""); print esc($0); next }
/^  / {
  line = $0
  sub(/^ +/, "", line)
  name = line
  text = ""
  if (match(line, /  +/)) {
    name = substr(line, 1, RSTART - 1)
    text = substr(line, RSTART + RLENGTH)
  }
  gsub(/,/, ", ", name)
  printf ".TP\n\\fB%s\\fR\n", esc(name)
  if (text != "") print esc(text)
  next
}
{ print esc($0) }
