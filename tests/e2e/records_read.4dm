// Reading demo records by each kind of key through the record commands, against the stand-in
// server with the demo dictionary and data.
$st := CmdStartup
expect($st; 0)
$st := CmdLogin("ADMIN"; "korva"; 0; -1062731500; 1133)
expect($st; 0)

// A text key: "abc" finds the article whose code is ABC padded with spaces (archive-data group).
$st := CmdReadRecord(1; "DBSK"; 1; "abc"; $sk)
expect($st; 0)
$st := CmdGetFieldValue($sk; "SKCO"; $v)
expect($st; 0)
expect($v; "ABC          ")
$st := CmdGetFieldValue($sk; "SKDS"; $v)
expect($v; "Articolo di prova                       ")

// Numeric keys of 6 bytes (the stock on hand), 4 bytes (the customer number), 2 bytes (the agent).
$st := CmdReadRecord(1; "DBSK"; 2; "-20"; $sk)
expect($st; 0)
$st := CmdGetFieldValue($sk; "SKCO"; $v)
expect($v; "ART-0002     ")
$st := CmdReadRecord(1; "DBCL"; 2; "1002"; $cl)
expect($st; 0)
$st := CmdGetFieldValue($cl; "CLRS"; $v)
expect($v; "Bianchi & Figli                         ")
$st := CmdReadRecord(1; "DBAG"; 1; "7"; $ag)
expect($st; 0)
expect($ag; "78654d66e10200000100000047414244010000000000000024000000000000000000000007004d6172696f204e657269202020202020202020202020202020202020202002260200")

// A numeric key of 10 bytes, found through the record-spec locate.
$st := CmdReadRecord(1; "DBRN"; 1; "1001"; $rn)
expect($st; 0)
$st := CmdGetFieldValue($rn; "RNAR"; $v)
expect($v; "ART-0002     ")
// One that matches nothing: status 0, record id 0, state 737, the zeroed data area.
$st := CmdReadRecord(1; "DBRN"; 1; "5"; $rn)
expect($st; 0)
expect($rn; "78654d66e1020000010000004e524244000000000000000025000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000")

// The other company has records of its own.
$st := CmdReadRecord(2; "DBCL"; 1; "c0001"; $cl)
expect($st; 0)
$st := CmdGetFieldValue($cl; "CLRS"; $v)
expect($v; "Trading Uno S.r.l.                      ")

// The system record, whatever the key.
$st := CmdReadRecord(1; "SYST"; 0; ""; $sys)
expect($st; 0)
$st := CmdGetFieldValue($sys; "SYLO.ULML"; $v)
expect($v; "1500")

// Failures leave the record text as the application passed it.
$keep := "untouched"
$st := CmdReadRecord(1; "CMMN"; 1; "IVA"; $keep)
expect($st; -37)
expect($keep; "untouched")
$st := CmdReadRecord(1; "DBCL"; 0; "C0001"; $keep)
expect($st; -8)
$st := CmdReadRecord(1; "DBCL"; 4; "C0001"; $keep)
expect($st; -8)
$st := CmdReadRecord(1; "DBNT"; 1; "x"; $keep)
expect($st; -8)
$st := CmdReadRecord(1; "12A"; 1; "x"; $keep)
expect($st; -5)
$st := CmdReadRecord(9; "DBCL"; 1; "C0001"; $keep)
expect($st; -22)
$st := CmdReadRecord(1; "DBCL"; 1; "C0009"; $keep)
expect($st; -102)
expect($keep; "untouched")
$st := CmdReadRecord(1; "DBZZ"; 1; "x"; $keep)
expect($st; -8388609)

$st := CmdShutdown
expect($st; 0)
