#include "app/entry.h"

#include <cstdio>
#include <cstring>

#include "app/count_unit.h"
#include "app/help_text.h"
#include "app/request.h"
#include "app/strips.h"
#include "app/target_date.h"
#include "app/usage.h"
#include "cgi/paths.h"
#include "cgi/query_items.h"
#include "cgi/server_input.h"
#include "config/ini.h"
#include "console/pager.h"
#include "platform/platform.h"
#include "util/strings.h"
#include "util/text.h"

namespace {

void ReadFlags(Request& request, int argc, char** argv) {
    for (int i = 0; i < argc; ++i) {
        char* word = argv[i];
        if (word == nullptr) {
            continue;
        }
        if (word[0] == '-') {
            word[0] = '/';
        }
        if (strcmp(word, "/?") == 0 || EqualsNoCase(word, "/H")) {
            request.showHelp = true;
        } else if (EqualsNoCase(word, "/Q")) {
            request.quiet = true;
        }
    }
}

void StartSelfTest(Request& request) {
    request.runMode = RunMode::SelfTest;
    char directory[PATH_BUFFER_SIZE] = {};
    if (!ReadCurrentDirectory(directory, sizeof directory)) {
        request.folderTooLong = true;
    }
    CopyN(request.digitFolder, directory, MAX_PATH_LENGTH);
    // A folder that does not fit is marked: no picture is looked up in it.
    if (!EndWithSeparatorFitting(request.digitFolder)) {
        request.folderTooLong = true;
    }
    if (!request.quiet) {
        StdoutPrintf("* Running from \"%s\" *\n", request.digitFolder);
    }
    if (!AppendFitting(request.digitFolder, "digits\\")) {
        request.folderTooLong = true;
    }
    if (!request.quiet) {
        StdoutPrintf("* Test-loading digits from \"%s\" *\n", request.digitFolder);
    }
    request.stopwatch.Start();
}

// The options of a CGI request: "unit" (weeks, months, years), "format"
// (bmp, png) and "style".
void ReadQueryOptions(Request& request) {
    request.unit = UnitNamed(QueryOption(request.queryItems, "unit"));
    request.format = PictureFormatNamed(QueryOption(request.queryItems, "format"));
    ChooseStyleFolder(request, QueryOption(request.queryItems, "style"));
}

// The CGIHelp switch of zendal.ini, when the file is there and says.
void ReadCgiHelpSwitch(Request& request) {
    int iniValue = 0;
    if (FileExists(request.iniFile) && IniReadBool(request.iniFile, "Config", "CGIHelp", &iniValue) == 1) {
        request.cgiHelp = iniValue != 0;
    }
}

// The command word, when commandText is one; Usage otherwise.
Command CommandWord(const char* text) {
    if (EqualsNoCase(text, "random")) {
        return Command::Random;
    }
    if (EqualsNoCase(text, "version")) {
        return Command::Version;
    }
    if (EqualsNoCase(text, "time")) {
        return Command::Time;
    }
    if (EqualsNoCase(text, "date")) {
        return Command::Date;
    }
    return Command::Usage;
}

void ShowCountBox(const Request& request) {
    char text[64];
    snprintf(text, sizeof text, "%li days to go", static_cast<long>(request.value));
    char caption[257] = {};
    snprintf(caption, sizeof caption, "Days to %i/%i/%i", request.targetYear, request.targetMonth,
             request.targetDay);
    ShowInformationBox(text, caption);
}

// The value the command shows, in the request's unit.
void ComputeValue(Request& request) {
    switch (request.command) {
        case Command::Date:
            // The date needs no computation: the value stays 0.
            break;
        case Command::Random:
            RandomValue(&request);
            break;
        case Command::Count:
        case Command::Time:
            // A console "time" counts to the target its reading left behind.
            CountDays(&request);
            break;
        case Command::Usage:
        case Command::Version:
            break;
    }
    ConvertToUnit(&request);
}

// The picture of a CGI or self-test run; returns the exit code.
int DrawPicture(Request& request) {
    switch (request.command) {
        case Command::Time:
            return StripExitCode(DrawTimeStrip(request));
        case Command::Date:
            return StripExitCode(DrawDateStrip(request));
        case Command::Version:
            return StripExitCode(DrawVersionStrip(request));
        default:
            return StripExitCode(DrawNumberStrip(request));
    }
}

}  // namespace

int RunZendal(int argc, char** argv) {
    const ServerInput input(argc, argv);
    return AnswerRequest(input);
}

int AnswerRequest(const ServerInput& input) {
    const int argc = input.Argc();
    char** const argv = input.Argv();

    Request request;
    request.startTime = CurrentTime();
    const tm* local = localtime(&request.startTime);
    if (local != nullptr) {
        request.startLocal = *local;
    }

    if (input.IsCgi()) {
        request.runMode = RunMode::Cgi;
        if (!FindDigitFolder(argc > 0 ? argv[0] : nullptr, request.digitFolder, &request.shownNameFrom)) {
            request.folderTooLong = true;
        }
    } else {
        if (argc < 2) {
            request.targetYear = request.startLocal.tm_year + 1900;
            request.targetMonth = 12;
            request.targetDay = 25;
            request.command = Command::Count;
        }
        ReadFlags(request, argc, argv);
        if (argc >= 2 && EqualsNoCase(argv[1], "testcgi")) {
            StartSelfTest(request);
        }
        if (request.showHelp) {
            ShowHelpAndExit(HelpText, HELP_TEXT_ROWS, 0x40, 1);
        }
    }

    if (request.runMode == RunMode::Cgi) {
        LoadQueryItems(request.queryItems, input.QueryString());
    }

    // Arguments are there when the command line has words (a server passes
    // a search query's words) or the query holds more than one item.
    if (argc >= 2 || QueryItemCount(request.queryItems) > 1) {
        request.command = Command::Usage;
        if (request.runMode == RunMode::Cgi) {
            request.commandText = QueryItemAt(request.queryItems, 1);
            ReadQueryOptions(request);
        } else {
            request.commandText = argv[1];
        }
        if (request.commandText != nullptr && request.commandText[0] != '\0') {
            request.command = CommandWord(request.commandText);
            // Read even for a command word, whose reading can leave values
            // in the target fields that a console run then shows.
            if (ReadTargetDate(&request)) {
                request.command = Command::Count;
            }
        }
    }
    if (request.runMode == RunMode::SelfTest) {
        request.command = Command::Random;
    }

    if (request.command == Command::Usage) {
        if (request.runMode == RunMode::Cgi) {
            // The CGIHelp switch shapes the help page alone: the INI file is
            // read for no other answer.
            ReadCgiHelpSwitch(request);
            PrintCgiHelpPage(request.cgiHelp);
        } else {
            PrintUsage();
            if (argc >= 2) {
                StdoutPrintf("You entered \"%s\"\n", request.commandText != nullptr ? request.commandText : "");
            }
        }
        StdoutFlush();
        return 0;
    }
    if (request.command == Command::Version) {
        // The version picture is sent in every mode, the console's too.
        return DrawPicture(request);
    }

    ComputeValue(request);
    if (request.runMode == RunMode::Console) {
        ShowCountBox(request);
        StdoutFlush();
        return 0;
    }
    int code = DrawPicture(request);
    StdoutFlush();
    return code;
}
