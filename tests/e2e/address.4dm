// IPv4 addresses between texts, parts and longs.
$st := CmdAddressFromText("10.0.0.256"; $ip)
expect($st; -10)
expect($ip; 167772416)

$st := CmdAddressFromText("192.168.1.20"; $ip)
expect($st; 1)
expect($ip; -1062731500)
$st := CmdAddressFromText("192.168.1.20:1133"; $ip)
expect($st; 1)
expect($ip; -1062731500)

$st := CmdAddressFromText(""; $ip)
expect($st; 0)
expect($ip; 0)
$st := CmdAddressFromText("abc"; $ip)
expect($st; -10)
expect($ip; -1)
$st := CmdAddressFromText("300.1.1.1"; $ip)
expect($st; -10)
expect($ip; 738263297)

// Only the low 8 bits of each part count.
CmdAddressFromBytes($a; 448; 168; 1; 20)
CmdAddressFromBytes($b; 192; 168; 1; 20)
expect($a; -1062731500)
expect($b; -1062731500)

CmdAddressToText(-1062731500; $t)
expect($t; "192.168.1.20")
CmdAddressToText(-1; $t)
expect($t; "255.255.255.255")
CmdAddressToText(0; $t)
expect($t; "0.0.0.0")
