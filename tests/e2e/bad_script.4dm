// plugin: none
// exit: 2
// stdout: $x = 1
// stderr: line 8: syntax error: unterminated text
$x := 1
print($x)
// The next line stops the script; nothing after it runs.
$y := "never ended
print($y)
