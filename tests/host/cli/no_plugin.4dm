// exit: 3
// stdout: 1
// stderr-has: line 5: cannot load the plug-in: @FOLDER@Plugins/Korva4DExt.4DX
print(1)
$v := CmdGetVersion
print(2)
