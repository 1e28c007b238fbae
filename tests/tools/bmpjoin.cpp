// Test driver for the black-box bitmap tests: loads the pictures named on the
// command line, joins them left to right as the count strip does, and writes
// the result.
//
//   zendal_bmpjoin write OUT.bmp IN.bmp...   the joined BMP file into OUT.bmp
//   zendal_bmpjoin send IN.bmp...            the CGI picture answer on standard output
//
// Each Load result goes to standard error as "load NAME RESULT", RESULT a
// number: 0 loaded, 1 missing or short, 2 cannot be opened, 4 not a BMP file
// or no memory for it. A picture that does not load, or loads but cannot be
// joined, answers with the image error page naming it on standard output
// (OUT.bmp is not written) and ends the driver with status 0, as the count
// strip ends the program; a join over the size limit or out of memory
// answers and ends the driver as it ends the program.
#include <cstdio>
#include <cstring>

#include "app/strips.h"
#include "bitmap/bitmap_image.h"
#include "platform/platform.h"

namespace {

int LoadNumber(const BitmapResult& loaded) {
    switch (loaded.status) {
    case BitmapStatus::Ok:
        return 0;
    case BitmapStatus::Missing:
        return 1;
    case BitmapStatus::CannotOpen:
        return 2;
    default:
        return 4;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || (strcmp(argv[1], "write") != 0 && strcmp(argv[1], "send") != 0) ||
        (strcmp(argv[1], "write") == 0 && argc < 4)) {
        fprintf(stderr, "usage: zendal_bmpjoin write OUT.bmp IN.bmp... | send IN.bmp...\n");
        return 2;
    }
    const bool send = strcmp(argv[1], "send") == 0;
    const int first = send ? 2 : 3;

    BitmapImage result;
    for (int i = first; i < argc; ++i) {
        BitmapImage piece;
        BitmapResult loaded = piece.Load(argv[i]);
        fprintf(stderr, "load %s %d\n", argv[i], LoadNumber(loaded));
        StripOutcome joined = loaded.Ok() ? JoinPiece(result, piece) : StripOutcome::Refused;
        if (joined == StripOutcome::Refused) {
            return StripExitCode(ShowImageError(argv[i]));
        }
        if (joined != StripOutcome::Sent) {
            return StripExitCode(joined);
        }
        piece.Release();
    }

    if (send) {
        return StripExitCode(SendPicture(result));
    }
    FILE* out = OpenFileByName(argv[2], "wb");
    if (out == nullptr) {
        fprintf(stderr, "cannot write %s\n", argv[2]);
        return 2;
    }
    result.WriteTo(out);
    fclose(out);
    return 0;
}
