// Start-up, the server list, log-in and log-out, shut-down, against the client-library stand-in
// with the demo configuration of the application tree.
$v := CmdGetVersion
expect($v; 96000)
$st := CmdStartup
expect($st; 0)

$n := CmdListServers($names; $protocols; $addresses; $ports)
expect($n; 3)
expect($names{1}; "Sede centrale - Head office, accounting and stock")
expect($names{3}; "Test - Local test server")
expect($protocols{3}; 2)
expect($ports{2}; 1133)
CmdAddressToText($addresses{1}; $text)
expect($text; "192.168.1.20")
CmdAddressToText($addresses{3}; $text)
expect($text; "127.0.0.1")

// A wrong password and an empty user name are refused; the demo user gets in.
$st := CmdLogin("demo"; "wrong"; 0; $addresses{1}; $ports{1})
expect($st; -4)
$st := CmdLogin(""; ""; 0; $addresses{1}; $ports{1})
expect($st; -4)
$st := CmdLogin("demo"; "demo"; 0; $addresses{1}; $ports{1})
expect($st; 0)
$st := CmdLogout
expect($st; 0)

$st := CmdShutdown
expect($st; 0)
// The version needs no start-up, and the plug-in starts again after a shut-down.
$v := CmdGetVersion
expect($v; 96000)
$st := CmdStartup
expect($st; 0)
$st := CmdShutdown
expect($st; 0)
