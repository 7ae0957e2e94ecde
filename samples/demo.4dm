// The demo session: the plug-in as the 4D application uses it, against the client-library
// stand-in seeded with the demo data. Each step calls its commands and prints, for each, a
// variable named after the command with the status it answered, then what it returned.
// Run it with ./dev demo (it runs in build/demo, a copy of the application tree whose dictionary
// the start-up builds on the first run).
//
// The stand-in keeps its records in a data file, build/demo/ozr-store.kst, made from the seed
// data on the first run: what a run writes is there for the next one. A second run shows it:
//   step 4  the customer's city is "Milano Centro", written by the first run's step 5 (a first
//           run reads the seed data's "Milano"); customer 1003 (C0003) is gone: -102;
//   step 7  the new order gets the next internal number (2 on the first run, 3 on the second,
//           ...); the order read back is still the first run's, number 2;
//   step 9  customer C0003 was deleted by the first run: the delete finds no record (-11).
// Delete build/demo/ozr-store.kst to start from the seed data again.

print("== 1. Start-up: the plug-in's version, the dictionary, the client library")
$CmdGetVersion := CmdGetVersion
print($CmdGetVersion)
$CmdStartup := CmdStartup
print($CmdStartup)
expect($CmdStartup; 0)

print("== 2. The servers the client library knows")
$CmdListServers := CmdListServers($names; $protocols; $addresses; $ports)
print($CmdListServers; $names; $ports)
CmdAddressToText($addresses{1}; $address)
print($address)

print("== 3. Log-in on the first server")
$CmdLogin := CmdLogin("ADMIN"; "korva"; 0; -1062731500; 1133)
print($CmdLogin)
expect($CmdLogin; 0)

print("== 4. A customer read by its code (key 1, a text key)")
print("   (a second run reads the city the first run wrote in step 5, and no customer 1003)")
$CmdReadRecord := CmdReadRecord(1; "DBCL"; 1; "c0001"; $customer)
print($CmdReadRecord)
expect($CmdReadRecord; 0)
$CmdGetFieldValue := CmdGetFieldValue($customer; "CLCO"; $CLCO)
$CmdGetFieldValue := CmdGetFieldValue($customer; "CLRS"; $CLRS)
$CmdGetFieldValue := CmdGetFieldValue($customer; "CLCI"; $CLCI)
$CmdGetFieldValue := CmdGetFieldValue($customer; "CLTE[2]"; $CLTE_2)
$CmdGetFieldValue := CmdGetFieldValue($customer; "CLFI"; $CLFI)
$CmdGetFieldValue := CmdGetFieldValue($customer; "CLDA"; $CLDA)
print($CmdGetFieldValue; $CLCO; $CLRS; $CLCI; $CLTE_2; $CLFI; $CLDA)
// The same archive by its customer number (key 2, a numeric key).
$CmdReadRecord := CmdReadRecord(1; "DBCL"; 2; "1003"; $other)
$CmdGetFieldValue := CmdGetFieldValue($other; "CLRS"; $CLRS)
print($CmdReadRecord; $CLRS)

print("== 5. A field changed and the customer written back (kept for the next run)")
$CmdSetFieldValue := CmdSetFieldValue($customer; "CLCI"; "Milano Centro")
print($CmdSetFieldValue)
$CmdWriteRecord := CmdWriteRecord(1; $customer)
print($CmdWriteRecord)
expect($CmdWriteRecord; 0)
// Read again from the server: the change is there.
$CmdReadRecord := CmdReadRecord(1; "DBCL"; 1; "C0001"; $customer)
$CmdGetFieldValue := CmdGetFieldValue($customer; "CLCI"; $CLCI)
print($CmdReadRecord; $CLCI)
expect($CLCI; "Milano Centro                 ")

print("== 6. A scan of the articles by their last movement (key 3, a date key); the end (-109)")
$CmdScanOpen := CmdScanOpen(1; "DBSK"; 3; $scan)
print($CmdScanOpen)
expect($CmdScanOpen; 0)
$CmdScanNext := CmdScanNext($scan)
$CmdGetFieldValue := CmdGetFieldValue($scan; "SKCO"; $SKCO)
$CmdGetFieldValue := CmdGetFieldValue($scan; "SKDT"; $SKDT)
print($CmdScanNext; $SKCO; $SKDT)
$CmdScanNext := CmdScanNext($scan)
$CmdGetFieldValue := CmdGetFieldValue($scan; "SKCO"; $SKCO)
$CmdGetFieldValue := CmdGetFieldValue($scan; "SKDT"; $SKDT)
print($CmdScanNext; $SKCO; $SKDT)
$CmdScanNext := CmdScanNext($scan)
$CmdGetFieldValue := CmdGetFieldValue($scan; "SKCO"; $SKCO)
$CmdGetFieldValue := CmdGetFieldValue($scan; "SKDT"; $SKDT)
print($CmdScanNext; $SKCO; $SKDT)
// After the last one: the library's end of the scan (the stand-in answers -109); the scan text
// still holds the last record.
$CmdScanNext := CmdScanNext($scan)
$CmdGetFieldValue := CmdGetFieldValue($scan; "SKCO"; $SKCO)
print($CmdScanNext; $SKCO)
// Back to the first article moved on or after 1 January 2024 (the key text is ddmmyy).
$CmdScanLocate := CmdScanLocate($scan; "010124")
$CmdGetFieldValue := CmdGetFieldValue($scan; "SKCO"; $SKCO)
$CmdGetFieldValue := CmdGetFieldValue($scan; "SKDT"; $SKDT)
print($CmdScanLocate; $SKCO; $SKDT)
expect($CmdScanLocate; 1)
$CmdScanClose := CmdScanClose($scan)
print($CmdScanClose)

print("== 7. An order with three rows, added as one document and confirmed")
print("   (number 2 on a first run, 3 on the second, ...; order 2 is read back)")
$CmdNewRecord := CmdNewRecord("DBAC"; $order)
print($CmdNewRecord)
$CmdSetFieldValue := CmdSetFieldValue($order; "ACNR"; "2026002")
$CmdSetFieldValue := CmdSetFieldValue($order; "ACDT"; "18/12/26")
$CmdSetFieldValue := CmdSetFieldValue($order; "ACCL"; "C0002")
$CmdSetFieldValue := CmdSetFieldValue($order; "ACTO"; "245,00")
ARRAY TEXT($rows; 3)
$CmdNewRecord := CmdNewRecord("DBRQ"; $row)
$CmdSetFieldValue := CmdSetFieldValue($row; "RQRI"; "1")
$CmdSetFieldValue := CmdSetFieldValue($row; "RQAR"; "ABC")
$CmdSetFieldValue := CmdSetFieldValue($row; "RQQT"; "10")
$CmdSetFieldValue := CmdSetFieldValue($row; "RQPR"; "12,50")
$rows{1} := $row
$CmdNewRecord := CmdNewRecord("DBRQ"; $row)
$CmdSetFieldValue := CmdSetFieldValue($row; "RQRI"; "2")
$CmdSetFieldValue := CmdSetFieldValue($row; "RQAR"; "ART-0002")
$CmdSetFieldValue := CmdSetFieldValue($row; "RQQT"; "400")
$CmdSetFieldValue := CmdSetFieldValue($row; "RQPR"; "0,15")
$rows{2} := $row
$CmdNewRecord := CmdNewRecord("DBRQ"; $row)
$CmdSetFieldValue := CmdSetFieldValue($row; "RQRI"; "3")
$CmdSetFieldValue := CmdSetFieldValue($row; "RQAR"; "ART-0003")
$CmdSetFieldValue := CmdSetFieldValue($row; "RQQT"; "750")
$CmdSetFieldValue := CmdSetFieldValue($row; "RQPR"; "0,08")
$rows{3} := $row
// The status is the order's new internal number: one more than the highest the data file holds.
$CmdWriteMasterDetail := CmdWriteMasterDetail(1; "DBAC"; 0; $order; $rows; 3)
print($CmdWriteMasterDetail)
$CmdConfirmDocument := CmdConfirmDocument(1; "DBAC"; $CmdWriteMasterDetail)
print($CmdConfirmDocument)
expect($CmdConfirmDocument; 0)
// Order number 2 as the server keeps it (the one just added on a first run, the first run's
// on a later one), and its rows (key 1 of the rows: internal number, row).
$CmdReadRecord := CmdReadRecord(1; "DBAC"; 1; "2"; $saved)
expect($CmdReadRecord; 0)
$CmdGetFieldValue := CmdGetFieldValue($saved; "ACNI"; $ACNI)
$CmdGetFieldValue := CmdGetFieldValue($saved; "ACNR"; $ACNR)
$CmdGetFieldValue := CmdGetFieldValue($saved; "ACCL"; $ACCL)
$CmdGetFieldValue := CmdGetFieldValue($saved; "ACTO"; $ACTO)
print($CmdReadRecord; $ACNI; $ACNR; $ACCL; $ACTO)
$CmdScanOpen := CmdScanOpen(1; "DBRQ"; 1; $lines)
$CmdScanLocate := CmdScanLocate($lines; "2")
$CmdGetFieldValue := CmdGetFieldValue($lines; "RQNI"; $RQNI)
$CmdGetFieldValue := CmdGetFieldValue($lines; "RQRI"; $RQRI)
$CmdGetFieldValue := CmdGetFieldValue($lines; "RQAR"; $RQAR)
print($CmdScanLocate; $RQNI; $RQRI; $RQAR)
$CmdScanNext := CmdScanNext($lines)
$CmdGetFieldValue := CmdGetFieldValue($lines; "RQRI"; $RQRI)
$CmdGetFieldValue := CmdGetFieldValue($lines; "RQAR"; $RQAR)
print($CmdScanNext; $RQRI; $RQAR)
$CmdScanNext := CmdScanNext($lines)
$CmdGetFieldValue := CmdGetFieldValue($lines; "RQRI"; $RQRI)
$CmdGetFieldValue := CmdGetFieldValue($lines; "RQAR"; $RQAR)
print($CmdScanNext; $RQRI; $RQAR)
$CmdScanClose := CmdScanClose($lines)

print("== 8. A customer locked and unlocked on the server")
$CmdLockRecord := CmdLockRecord(1; $customer)
print($CmdLockRecord)
expect($CmdLockRecord; 0)
$CmdUnlockRecord := CmdUnlockRecord(1; $customer)
print($CmdUnlockRecord)

print("== 9. A customer deleted by its code; reading it again finds no record (-102)")
print("   (a second run finds it deleted by the first: -11, no record with that key)")
$CmdDeleteRecord := CmdDeleteRecord(1; "DBCL"; "c0003")
print($CmdDeleteRecord)
$CmdReadRecord := CmdReadRecord(1; "DBCL"; 1; "c0003"; $gone)
print($CmdReadRecord)

print("== 10. The system record's special fields")
$CmdReadRecord := CmdReadRecord(1; "SYST"; 0; ""; $system)
$CmdGetFieldValue := CmdGetFieldValue($system; "SYPN.UREG"; $UREG)
$CmdGetFieldValue := CmdGetFieldValue($system; "SYLO.ULML"; $ULML)
print($CmdReadRecord; $UREG; $ULML)

print("== 11. The field paths of an order, with its repeated group of instalments")
$CmdListFields := CmdListFields($order; $paths; $offsets)
print($CmdListFields; $paths)

print("== 12. Shut-down")
$CmdShutdown := CmdShutdown
print($CmdShutdown)
expect($CmdShutdown; 0)
