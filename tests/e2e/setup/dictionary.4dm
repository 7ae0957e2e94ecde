// Builds the demo dictionary once, before the scripts that start the plug-in run side by side.
$st := CmdStartup
expect($st; 0)
$st := CmdShutdown
expect($st; 0)
