// The plug-in's version, before and after start-up needs nothing else.
$v := CmdGetVersion
expect($v; 96000)
