#include "app/strips.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "app/picture_cache.h"
#include "bitmap/bitmap_image.h"
#include "bitmap/png_writer.h"
#include "cgi/answer.h"
#include "cgi/paths.h"
#include "platform/platform.h"
#include "util/strings.h"
#include "util/text.h"

namespace {

// What a strip does when a position's picture is missing or does not load.
enum class OnFailure { Report, Skip };

struct StripRules {
    OnFailure missing;
    OnFailure unloadable;
};

const StripRules TIME_RULES = {OnFailure::Report, OnFailure::Report};
const StripRules DATE_RULES = {OnFailure::Skip, OnFailure::Report};
const StripRules VERSION_RULES = {OnFailure::Skip, OnFailure::Skip};
const StripRules NUMBER_RULES = {OnFailure::Report, OnFailure::Report};

// The part of a picture name that an answer shows.
const char* ShownName(const Request& request, const char* name) {
    size_t length = strlen(name);
    return name + (request.shownNameFrom < length ? request.shownNameFrom : length);
}

// Joins the pictures of characters[0..count) onto result; separatorAt tells
// which positions show the separator. Sent when every position is done and
// at least one picture was joined (the result is then ready to send); any
// other outcome has sent its page.
StripOutcome JoinCharacters(const Request& request, const char* characters, int count,
                            bool (*separatorAt)(int, char), const StripRules& rules, BitmapImage* pieces,
                            BitmapImage& result) {
    // The first picture the rules left out: the one an empty strip names.
    char firstLeftOut[PATH_BUFFER_SIZE] = "";
    for (int i = 0; i < count; ++i) {
        char name[PATH_BUFFER_SIZE];
        bool fits = BuildPictureName(request, characters[i], separatorAt(i, characters[i]), name);
        if (name[0] == '\0') {
            continue;
        }
        BitmapImage* piece = &pieces[i];
        bool missing = false;
        bool ready;
        if (PictureCacheEnabled() && fits) {
            // A long-running process joins pictures it has read before.
            CachedLoad found = FindCachedPicture(name, pieces[i], &piece);
            ready = found == CachedLoad::Ready;
            missing = found == CachedLoad::Missing;
        } else {
            // One open reads a picture that is there; only a picture that
            // does not load is looked up again, to tell a missing one from
            // one that is there but unusable.
            ready = fits && pieces[i].Load(name).Ok();
            missing = !ready && (!fits || !FileExists(name));
        }
        if (ready) {
            StripOutcome joined = JoinPiece(result, *piece);
            pieces[i].Release();
            if (joined == StripOutcome::Sent) {
                continue;
            }
            if (joined != StripOutcome::Refused) {
                return joined;
            }
            // A picture that loads but cannot be joined does not load.
        }
        if ((missing ? rules.missing : rules.unloadable) == OnFailure::Report) {
            return ShowImageError(ShownName(request, name));
        }
        if (firstLeftOut[0] == '\0') {
            CopyN(firstLeftOut, name, PATH_BUFFER_SIZE - 1);
        }
    }
    if (result.Pixels() == nullptr) {
        // Nothing to show: an empty picture would only look like a fault.
        return ShowImageError(ShownName(request, firstLeftOut));
    }
    return StripOutcome::Sent;
}

bool SeparatorAtTwoAndFive(int position, char) {
    return position == 2 || position == 5;
}

bool SeparatorAtDot(int, char c) {
    return c == '.';
}

bool NoSeparator(int, char) {
    return false;
}

// Characters that must not reach an HTML page as they are.
std::string EscapeHtml(const char* text) {
    std::string escaped;
    for (const char* p = text; *p != '\0'; ++p) {
        switch (*p) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            case '"': escaped += "&quot;"; break;
            case '\'': escaped += "&#39;"; break;
            default: escaped += *p; break;
        }
    }
    return escaped;
}

}  // namespace

// The answer for a join the engine refused for its size.
static StripOutcome ShowSizeLimitPage(uint64_t size) {
    char line[160];
    snprintf(line, sizeof line, "Graphics processing error: Resulting image size of %llu > MAX_IMAGE_SIZE (%i)<br>\n",
             static_cast<unsigned long long>(size), MAX_IMAGE_SIZE);
    SendHtmlAnswer(line);
    return StripOutcome::SizeLimitPage;
}

static StripOutcome ShowOutOfMemoryPage() {
    SendHtmlAnswer("Graphics processing error: out of memory<br>\n");
    return StripOutcome::OutOfMemoryPage;
}

StripOutcome JoinPiece(BitmapImage& result, BitmapImage& piece) {
    BitmapResult joined = result.AppendRight(piece);
    if (joined.status == BitmapStatus::TooLarge) {
        return ShowSizeLimitPage(joined.size);
    }
    if (joined.status == BitmapStatus::OutOfMemory) {
        return ShowOutOfMemoryPage();
    }
    return joined.Ok() ? StripOutcome::Sent : StripOutcome::Refused;
}

PictureFormat PictureFormatNamed(const char* value) {
    return EqualsNoCase(value, "png") ? PictureFormat::Png : PictureFormat::Bmp;
}

StripOutcome SendPicture(const BitmapImage& result, PictureFormat format) {
    std::string answer;
    if (!BeginImageAnswer(answer, format)) {
        return ShowOutOfMemoryPage();
    }
    if (format == PictureFormat::Png) {
        // A result the writer finds unusable (the joins never make one) is
        // sent as a result without pixels is: the header alone.
        if (AppendPngTo(result, answer).status == BitmapStatus::OutOfMemory) {
            return ShowOutOfMemoryPage();
        }
    } else if (!result.AppendBmpTo(answer)) {
        return ShowOutOfMemoryPage();
    }
    SendImageAnswer(answer);
    return StripOutcome::Sent;
}

int StripExitCode(StripOutcome outcome) {
    switch (outcome) {
        case StripOutcome::SizeLimitPage:
            return 255;
        case StripOutcome::OutOfMemoryPage:
            return 1;
        default:
            return 0;
    }
}

void ChooseStyleFolder(Request& request, const char* styleOption) {
    request.styleOption = styleOption;
    if (styleOption == nullptr || styleOption[0] == '\0') {
        return;
    }
    // A style longer than its folder buffer (less the separator) is not cut
    // down to some other folder's name: its pictures count as missing.
    if (strlen(styleOption) > static_cast<size_t>(MAX_PATH_LENGTH - 1)) {
        request.folderTooLong = true;
        return;
    }
    CopyN(request.styleFolder, styleOption, MAX_PATH_LENGTH - 1);
    SanitiseStylePath(request.styleFolder);
    AppendSeparator(request.styleFolder, '\\');
}

bool BuildPictureName(const Request& request, char c, bool separator, char* name) {
    name[0] = '\0';
    if (!separator && !(c >= '0' && c <= '9')) {
        return true;
    }
    bool styled = request.styleOption != nullptr && request.styleOption[0] != '\0';
    const char digitFile[] = {c, '.', 'b', 'm', 'p', '\0'};
    // The folder, the style folder and the file name, cut to the buffer as
    // far as they go; a cut name does not fit.
    const char* const pieces[] = {request.digitFolder, styled ? request.styleFolder : "",
                                  separator ? "separator.bmp" : digitFile};
    size_t length = 0;
    bool cut = false;
    for (const char* piece : pieces) {
        size_t pieceLength = strlen(piece);
        size_t room = static_cast<size_t>(PATH_BUFFER_SIZE - 1) - length;
        if (pieceLength > room) {
            pieceLength = room;
            cut = true;
        }
        memcpy(name + length, piece, pieceLength);
        length += pieceLength;
    }
    name[length] = '\0';
    return !request.folderTooLong && !cut && length <= static_cast<size_t>(MAX_PATH_LENGTH);
}

StripOutcome ShowImageError(const char* name) {
    std::string page = "<center><b><p>Error: couldn't open BITMAP image \"";
    page += EscapeHtml(name != nullptr ? name : "");
    page += "\"<br>\nEnsure you have 10 images (0.BMP to 9.BMP) installed in your /CGI-BIN/DIGITS/ folder<br>";
    SendHtmlAnswer(page);
    return StripOutcome::ImageErrorPage;
}

StripOutcome DrawTimeStrip(const Request& request) {
    char characters[20] = "00:00:00";
    time_t now = CurrentTime();
    const tm* local = localtime(&now);
    if (local != nullptr && local->tm_hour >= 0 && local->tm_min >= 0 && local->tm_sec >= 0) {
        // hh:mm:ss as strftime's %H:%M:%S writes it.
        const int parts[] = {local->tm_hour, local->tm_min, local->tm_sec};
        for (int i = 0; i < 3; ++i) {
            characters[3 * i] = static_cast<char>('0' + parts[i] / 10 % 10);
            characters[3 * i + 1] = static_cast<char>('0' + parts[i] % 10);
        }
    }
    BitmapImage pieces[8];
    BitmapImage result;
    StripOutcome outcome = JoinCharacters(request, characters, 8, SeparatorAtTwoAndFive, TIME_RULES, pieces, result);
    return outcome == StripOutcome::Sent ? SendPicture(result, request.format) : outcome;
}

StripOutcome DrawDateStrip(const Request& request) {
    // Room for any int in each field, though a real date takes 10 characters.
    char characters[40] = {};
    snprintf(characters, sizeof characters, "%2.2i/%2.2i/%4.4i", request.startLocal.tm_mday,
             request.startLocal.tm_mon + 1, request.startLocal.tm_year + 1900);
    BitmapImage pieces[10];
    BitmapImage result;
    StripOutcome outcome = JoinCharacters(request, characters, 10, SeparatorAtTwoAndFive, DATE_RULES, pieces, result);
    return outcome == StripOutcome::Sent ? SendPicture(result, request.format) : outcome;
}

StripOutcome DrawVersionStrip(const Request& request) {
    const char* version = ZENDAL_VERSION;
    BitmapImage pieces[8];
    BitmapImage result;
    StripOutcome outcome = JoinCharacters(request, version, static_cast<int>(strlen(version)), SeparatorAtDot,
                                          VERSION_RULES, pieces, result);
    return outcome == StripOutcome::Sent ? SendPicture(result, request.format) : outcome;
}

StripOutcome DrawNumberStrip(Request& request) {
    int32_t value = request.value < 0 ? 0 : request.value;
    int digits = value == 0 ? 1 : CountDigits(value);
    if (digits > 5) {
        return StripOutcome::NotDrawn;
    }
    // The decimal digits of value, written from the right.
    char characters[20] = {};
    int32_t rest = value;
    for (int i = digits - 1; i >= 0; --i) {
        characters[i] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    }
    BitmapImage pieces[5];
    BitmapImage result;
    StripOutcome outcome = JoinCharacters(request, characters, digits, NoSeparator, NUMBER_RULES, pieces, result);
    if (outcome != StripOutcome::Sent) {
        return outcome;
    }
    if (request.runMode != RunMode::SelfTest) {
        return SendPicture(result, request.format);
    }
    uint32_t start = request.stopwatch.StartMs();
    uint32_t now = request.stopwatch.NowMs();
    uint32_t elapsed = static_cast<uint32_t>(request.stopwatch.ElapsedMs());
    StdoutPrintf("* Created: %6.6s.bmp (%6lu) [%3ix%i-%ib]%4lums %lu-%lu Sleep(100)\n", characters,
                 static_cast<unsigned long>(result.BfSize()), static_cast<int>(result.BiWidth()),
                 static_cast<int>(result.BiHeight()), static_cast<int>(result.BiBitCount()),
                 static_cast<unsigned long>(elapsed), static_cast<unsigned long>(now),
                 static_cast<unsigned long>(start));
    if (!request.quiet) {
        StdoutWriteText("* CGI Test completed successfully *\n");
    }
    StdoutFlush();
    SleepMs(100);
    return StripOutcome::Sent;
}
