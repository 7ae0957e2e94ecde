// plugin: none
// exit: 1
// stderr: line 6: expected "b", got "a"
$t := "a"
expect($t; "a")
expect($t; "b")
print($t)
