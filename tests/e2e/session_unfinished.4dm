// A script may end with the plug-in started: its state lives until the process ends.
$st := CmdStartup
expect($st; 0)
$n := CmdListServers($names; $protocols; $addresses; $ports)
expect($n; 3)
