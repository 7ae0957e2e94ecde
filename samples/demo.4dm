// The demo session: start the plug-in, log in, read a customer and an article, change a field,
// list the fields of an order with its repeated group of instalments, shut down.
// Run it with ./dev demo (or, in build/app: ./korva-host ../../samples/demo.4dm).
$v := CmdGetVersion
print($v)
$st := CmdStartup
expect($st; 0)
$n := CmdListServers($names; $protocols; $addresses; $ports)
print($n; $names)
$st := CmdLogin("ADMIN"; "korva"; 0; -1062731500; 1133)
expect($st; 0)

// A customer by its code (a text key), then by its number (a numeric key).
$st := CmdReadRecord(1; "DBCL"; 1; "c0001"; $customer)
expect($st; 0)
$st := CmdGetFieldValue($customer; "CLRS"; $name)
$st := CmdGetFieldValue($customer; "CLTE[2]"; $phone)
$st := CmdGetFieldValue($customer; "CLFI"; $credit)
$st := CmdGetFieldValue($customer; "CLDA"; $since)
print($name; $phone; $credit; $since)
$st := CmdReadRecord(1; "DBCL"; 2; "1003"; $customer)
$st := CmdGetFieldValue($customer; "CLRS"; $name)
print($name)

// An article of the archive-data group, and a change of its price in the record text.
$st := CmdReadRecord(1; "DBSK"; 1; "abc"; $article)
expect($st; 0)
$st := CmdGetFieldValue($article; "SKPR"; $price)
print($price)
$st := CmdSetFieldValue($article; "SKPR"; "13,75")
expect($st; 0)
$st := CmdGetFieldValue($article; "SKPR"; $price)
print($price)

// The system record's special fields.
$st := CmdReadRecord(1; "SYST"; 0; ""; $system)
$st := CmdGetFieldValue($system; "SYPN.UREG"; $year)
print($year)

// The field paths of an order.
$st := CmdNewRecord("DBAC"; $order)
$n := CmdListFields($order; $paths; $offsets)
print($n; $paths)

$st := CmdShutdown
expect($st; 0)
