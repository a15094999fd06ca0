# Attributes the linked bytes of a GNU ld map file (the stub's, -Wl,-Map) to the libraries they came from:
# every input section the link kept, by the archive (libbw_<name>.a) or object it was taken from (-v by=object:
# by each object).
/^Linker script and memory map/ { linked = 1; next }
!linked { next }
{
  line = $0
  if (pending != "") { line = pending " " line; pending = "" }
  n = split(line, f, /[ \t]+/)
  # f[1] is empty (leading blank), f[2] the input section
  if (f[2] ~ /^\./ && n == 2) { pending = line; next }
  if (f[2] !~ /^\./ || f[3] !~ /^0x/ || f[4] !~ /^0x/) next
  if (f[2] ~ /^\.debug|^\.comment/) next
  addr = hex(f[3]); size = hex(f[4])
  if (addr == 0 || size == 0) next
  file = f[5]
  # With -v by=object: the object itself (library(member) or file), without its folder.
  if (by == "object") { sub(/.*\//, "", file); owner = file }
  else if (match(file, /libbw_[a-z0-9_]+\.a/)) owner = substr(file, RSTART + 3, RLENGTH - 5)
  else if (file ~ /stub\.dir/) owner = "stub (entry point)"
  else owner = "runtime and system libraries"
  total[owner] += size
}
END { for (o in total) printf "    %-50s %8d bytes\n", o, total[o] }
function hex(t,   i, v, c) {
  v = 0; t = tolower(substr(t, 3))
  for (i = 1; i <= length(t); i++) { c = index("0123456789abcdef", substr(t, i, 1)) - 1; v = v * 16 + c }
  return v
}
