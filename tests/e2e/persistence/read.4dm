// The second of two korva-host runs on one data file (write.4dm is the first): a new process
// finds what the first one wrote, and goes on from there.
$st := CmdStartup
expect($st; 0)
$st := CmdLogin("ADMIN"; "korva"; 0; -1062731500; 1133)
expect($st; 0)

$st := CmdReadRecord(1; "DBCL"; 1; "C0002"; $customer)
expect($st; 0)
$st := CmdGetFieldValue($customer; "CLCI"; $city)
expect($city; "Asti                          ")
// Untouched records are as the seed records made them.
$st := CmdReadRecord(1; "DBCL"; 1; "C0001"; $other)
$st := CmdGetFieldValue($other; "CLCI"; $city)
expect($city; "Milano                        ")

$st := CmdReadRecord(1; "DBCL"; 1; "C0003"; $gone)
expect($st; -102)

$st := CmdReadRecord(1; "DBAC"; 1; "2"; $order)
expect($st; 0)
$st := CmdGetFieldValue($order; "ACNR"; $number)
expect($number; "2026005")
$st := CmdScanOpen(1; "DBRQ"; 1; $rows)
expect($st; 0)
$st := CmdScanLocate($rows; "2")
expect($st; 1)
$st := CmdGetFieldValue($rows; "RQAR"; $article)
expect($article; "ART-0003     ")
$st := CmdScanClose($rows)

// The next order goes on from the orders the data file holds.
$st := CmdNewRecord("DBAC"; $next)
$st := CmdSetFieldValue($next; "ACNR"; "2026006")
ARRAY TEXT($lines; 1)
$st := CmdNewRecord("DBRQ"; $line)
$st := CmdSetFieldValue($line; "RQRI"; "1")
$lines{1} := $line
$n := CmdWriteMasterDetail(1; "DBAC"; 0; $next; $lines; 1)
expect($n; 3)

$st := CmdShutdown
expect($st; 0)
