<?php
// The PHP peer of Zendal's day count, written as a PHP deployment would
// write it: PHP-FPM runs it, GD reads the digit pictures and writes a PNG.
//
//     strip.php?2029/12/25
//
// counts the days from today to the date and answers the count as one
// picture: each digit's BMP from the folder in the DIGITS_DIR parameter
// (Zendal's digits/), read on every request, joined left to right.

function fail(int $status, string $reason): void
{
    http_response_code($status);
    header('Content-Type: text/plain');
    echo $reason, "\n";
    exit;
}

$target = DateTimeImmutable::createFromFormat('!Y/m/d', $_SERVER['QUERY_STRING'] ?? '');
if ($target === false) {
    fail(400, 'ask for strip.php?yyyy/mm/dd');
}
$today = new DateTimeImmutable('today');
if ($target < $today) {
    fail(400, 'the date is past');
}
$count = (string) $today->diff($target)->days;

$folder = $_SERVER['DIGITS_DIR'] ?? (__DIR__ . '/digits');
$digits = [];
$width = 0;
$height = 0;
foreach (str_split($count) as $digit) {
    $picture = imagecreatefrombmp($folder . '/' . $digit . '.bmp');
    if ($picture === false) {
        fail(500, 'cannot read the digit ' . $digit);
    }
    $digits[] = $picture;
    $width += imagesx($picture);
    $height = max($height, imagesy($picture));
}

$strip = imagecreatetruecolor($width, $height);
$x = 0;
foreach ($digits as $picture) {
    imagecopy($strip, $picture, $x, 0, 0, 0, imagesx($picture), imagesy($picture));
    $x += imagesx($picture);
}

header('Content-Type: image/png');
imagepng($strip);
