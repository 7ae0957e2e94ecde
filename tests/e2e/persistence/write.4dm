// The first of two korva-host runs on one data file of the client-library stand-in (read.4dm
// is the second, a new process): a customer changed, another deleted, an order added. The
// stand-in commits each change to its data file when the call is done.
$st := CmdStartup
expect($st; 0)
$st := CmdLogin("ADMIN"; "korva"; 0; -1062731500; 1133)
expect($st; 0)

// A fresh data file holds the seed records.
$st := CmdReadRecord(1; "DBCL"; 1; "C0002"; $customer)
expect($st; 0)
$st := CmdGetFieldValue($customer; "CLCI"; $city)
expect($city; "Torino                        ")
$st := CmdSetFieldValue($customer; "CLCI"; "Asti")
expect($st; 0)
$st := CmdWriteRecord(1; $customer)
expect($st; 0)

$st := CmdDeleteRecord(1; "DBCL"; "C0003")
expect($st; 0)

// The seed data has order 1: this one is number 2.
$st := CmdNewRecord("DBAC"; $order)
$st := CmdSetFieldValue($order; "ACNR"; "2026005")
$st := CmdSetFieldValue($order; "ACCL"; "C0002")
ARRAY TEXT($rows; 1)
$st := CmdNewRecord("DBRQ"; $row)
$st := CmdSetFieldValue($row; "RQRI"; "1")
$st := CmdSetFieldValue($row; "RQAR"; "ART-0003")
$rows{1} := $row
$n := CmdWriteMasterDetail(1; "DBAC"; 0; $order; $rows; 1)
expect($n; 2)

$st := CmdShutdown
expect($st; 0)
