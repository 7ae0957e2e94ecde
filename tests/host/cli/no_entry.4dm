// exit: 3
// stderr-has: line 4: cannot load the plug-in:
// stderr-has: exports no FourDPackex
$v := CmdGetVersion
