<?php
// Splits a CGI answer and compares pictures for bench/fastcgi/run.
//
//     php same_picture.php body CGI_ANSWER BODY_FILE
//         writes the body of a CGI answer (what follows the blank line that
//         ends its header) to BODY_FILE
//     php same_picture.php same PICTURE PICTURE
//         exits 0 when both pictures (BMP or PNG, as GD reads them) have the
//         same size and the same colour at every pixel, 1 otherwise

function fail(string $reason): void
{
    fwrite(STDERR, 'same_picture.php: ' . $reason . "\n");
    exit(1);
}

function picture(string $path): GdImage
{
    $bytes = @file_get_contents($path);
    $picture = $bytes === false ? false : @imagecreatefromstring($bytes);
    if ($picture === false) {
        fail('cannot read a picture from ' . $path);
    }
    return $picture;
}

$command = $argv[1] ?? '';
if ($command === 'body' && $argc === 4) {
    $answer = @file_get_contents($argv[2]);
    if ($answer === false || !preg_match('/\r?\n\r?\n/', $answer, $end, PREG_OFFSET_CAPTURE)) {
        fail('no CGI header in ' . $argv[2]);
    }
    $body = substr($answer, $end[0][1] + strlen($end[0][0]));
    exit(file_put_contents($argv[3], $body) === strlen($body) ? 0 : 1);
}
if ($command === 'same' && $argc === 4) {
    $a = picture($argv[2]);
    $b = picture($argv[3]);
    if (imagesx($a) !== imagesx($b) || imagesy($a) !== imagesy($b)) {
        fail(sprintf('sizes differ: %dx%d and %dx%d', imagesx($a), imagesy($a), imagesx($b), imagesy($b)));
    }
    for ($y = 0; $y < imagesy($a); $y++) {
        for ($x = 0; $x < imagesx($a); $x++) {
            $ca = imagecolorsforindex($a, imagecolorat($a, $x, $y));
            $cb = imagecolorsforindex($b, imagecolorat($b, $x, $y));
            if ($ca['red'] !== $cb['red'] || $ca['green'] !== $cb['green'] || $ca['blue'] !== $cb['blue']) {
                fail(sprintf('the pixel at %d,%d differs', $x, $y));
            }
        }
    }
    exit(0);
}
fail('usage: same_picture.php body CGI_ANSWER BODY_FILE | same PICTURE PICTURE');
