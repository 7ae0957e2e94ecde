// korva-host with the toy plug-in: commands, the host folder, print.
// stdout: $v = 777
// stdout: $names: 2 elements
// stdout: $names{1} = "s1"
// stdout: $names{2} = "s2"
// stdout: $folder = "@FOLDER@"
$v := CmdGetVersion
print($v)
$n := CmdListServers($names; $p; $a; $ports)
expect($n; 2)
print($names)
$st := CmdReadRecord(0; ""; 0; ""; $folder)
expect($st; 0)
print($folder)
