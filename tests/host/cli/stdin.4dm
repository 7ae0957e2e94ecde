// input: stdin
// exit: 1
// stdout: $u = "#5 \u00e9"
// stderr: line 8: expected "#6", got "#5"
CmdAddressToText(5; $t)
$u := "#5 é"
print($u)
expect($t; "#6")
