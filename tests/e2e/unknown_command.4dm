// plugin: none
// exit: 2
// stderr: line 4: unknown command CmdNoSuchThing
$st := CmdNoSuchThing(1; 2)
