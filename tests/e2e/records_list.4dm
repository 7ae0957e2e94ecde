// Empty records and field lists through the record commands, with the demo dictionary.
$st := CmdStartup
expect($st; 0)

// An empty record: spaces in text fields, zero bytes in numbers; no company, record id 0.
$st := CmdNewRecord("DBAG"; $ag)
expect($st; 0)
expect($ag; "78654d66e102000000000000474142440000000000000000240000000000000000000000000020202020202020202020202020202020202020202020202020202020202000000000")
$keep := "untouched"
$st := CmdNewRecord("DBAGX"; $keep)
expect($st; -5)
expect($keep; "untouched")

// The orders hold a repeated group of 6 instalments: member after member, each for every
// instalment in turn.
$st := CmdNewRecord("DBAC"; $ac)
expect($st; 0)
$n := CmdListFields($ac; $names; $offsets)
expect($n; 17)
expect($names{1}; "ACNI")
expect($names{5}; "ACTO")
expect($names{6}; "ACRT[1].ACDS")
expect($names{7}; "ACRT[2].ACDS")
expect($names{11}; "ACRT[6].ACDS")
expect($names{12}; "ACRT[1].ACIM")
expect($names{17}; "ACRT[6].ACIM")
expect($offsets{1}; 0)
expect($offsets{17}; 0)
// Every listed path reads.
$st := CmdGetFieldValue($ac; $names{17}; $v)
expect($st; 0)
expect($v; "0")

// Arrays list each element; groups of one element list their members as GRUP.NAME, and the
// fields after them come out as plain fields again.
$st := CmdNewRecord("SYST"; $sys)
expect($st; 0)
$n := CmdListFields($sys; $names; $offsets)
expect($n; 18)
expect($names{1}; "SYRS")
expect($names{2}; "SYPN.UREG")
expect($names{5}; "SYDS")
expect($names{9}; "SYWI.ULCS")
expect($names{11}; "SYWI.ULAC")
expect($names{16}; "SYLO.ULLO")
expect($names{17}; "SYLO.ULML")
expect($names{18}; "SYDT")
$st := CmdNewRecord("DBCL"; $cl)
$n := CmdListFields($cl; $names; $offsets)
expect($n; 13)
expect($names{8}; "CLTE[1]")
expect($names{9}; "CLTE[2]")
expect($names{10}; "CLFI")

// An archive the dictionary lacks: its status.
$st := CmdNewRecord("DBZZ"; $zz)
expect($st; -8388609)
$zz := "78654d66e1020000000000005a5a4244"
$n := CmdListFields($zz; $names; $offsets)
expect($n; -8388609)

$st := CmdShutdown
expect($st; 0)
