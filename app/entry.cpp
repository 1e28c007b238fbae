#include "app/entry.h"

#include <cstdlib>
#include <cstring>

#include "app/help_text.h"
#include "app/request.h"
#include "app/strips.h"
#include "app/target_date.h"
#include "app/usage.h"
#include "cgi/paths.h"
#include "cgi/query_items.h"
#include "cgi/search_words.h"
#include "config/ini.h"
#include "console/pager.h"
#include "platform/platform.h"
#include "util/strings.h"
#include "util/text.h"

// Appends text to a folder buffer of PATH_BUFFER_SIZE bytes. A folder that
// would not fit is marked so that no picture is looked up in a cut name.
static void AppendToFolder(Request& request, char* folder, const char* text) {
    size_t used = strlen(folder);
    if (used + strlen(text) > static_cast<size_t>(MAX_PATH_LENGTH)) {
        request.folderTooLong = true;
        return;
    }
    AppendN(folder, text, MAX_PATH_LENGTH - static_cast<int>(used));
}

static void EndFolderWithSeparator(Request& request, char* folder) {
    if (strlen(folder) >= static_cast<size_t>(MAX_PATH_LENGTH)) {
        // No room for the separator: the folder cannot be used as a prefix.
        size_t last = strlen(folder);
        if (last > 0 && folder[last - 1] != '\\' && folder[last - 1] != '/') {
            request.folderTooLong = true;
        }
        return;
    }
    AppendSeparator(folder, '\\');
}

static void ReadFlags(Request& request, int argc, char** argv) {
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

static void StartSelfTest(Request& request) {
    request.runMode = RunMode::SelfTest;
    char directory[PATH_BUFFER_SIZE] = {};
    if (!ReadCurrentDirectory(directory, sizeof directory)) {
        request.folderTooLong = true;
    }
    CopyN(request.digitFolder, directory, MAX_PATH_LENGTH);
    EndFolderWithSeparator(request, request.digitFolder);
    if (!request.quiet) {
        StdoutPrintf("* Running from \"%s\" *\n", request.digitFolder);
    }
    AppendToFolder(request, request.digitFolder, "digits\\");
    if (!request.quiet) {
        StdoutPrintf("* Test-loading digits from \"%s\" *\n", request.digitFolder);
    }
    request.wantRandom = true;
    request.stopwatch.Start();
}

static void ReadQueryOptions(Request& request) {
    const char* unit = QueryOption("unit");
    if (EqualsNoCase(unit, "months")) {
        request.unit = CountUnit::Months;
    } else if (EqualsNoCase(unit, "years")) {
        request.unit = CountUnit::Years;
    } else if (EqualsNoCase(unit, "weeks")) {
        request.unit = CountUnit::Weeks;
    }
    ChooseStyleFolder(request, QueryOption("style"));
}

static void ShowCountBox(const Request& request) {
    char text[64];
    snprintf(text, sizeof text, "%li days to go", static_cast<long>(request.value));
    char caption[257] = {};
    snprintf(caption, sizeof caption, "Days to %i/%i/%i", request.targetYear, request.targetMonth,
             request.targetDay);
    ShowInformationBox(text, caption);
}

int RunZendal(int argc, char** argv) {
    // A CGI program that a server started without words, for a search query,
    // gets the words the server should have passed (RFC 3875 section 4.4),
    // and goes on as under a server that passes them.
    const char* query = getenv("QUERY_STRING");
    bool wordsFromQuery = getenv("SCRIPT_NAME") != nullptr && argc < 2 && IsSearchString(query);
    SearchCommandLine searchWords(argc > 0 ? argv[0] : nullptr, wordsFromQuery ? query : nullptr);
    if (wordsFromQuery) {
        argc = searchWords.Argc();
        argv = searchWords.Argv();
    }

    Request request;
    request.startTime = time(nullptr);
    const tm* local = localtime(&request.startTime);
    if (local != nullptr) {
        request.startLocal = *local;
    }

    if (getenv("SCRIPT_NAME") != nullptr) {
        request.runMode = RunMode::Cgi;
        if (!FindDigitFolder(argc > 0 ? argv[0] : nullptr, request.digitFolder, &request.shownNameFrom)) {
            request.folderTooLong = true;
        }
    } else {
        if (argc < 2) {
            request.targetYear = request.startLocal.tm_year + 1900;
            request.targetMonth = 12;
            request.targetDay = 25;
            request.dateValid = true;
        }
        ReadFlags(request, argc, argv);
        if (argc >= 2 && EqualsNoCase(argv[1], "testcgi")) {
            StartSelfTest(request);
        }
        if (request.showHelp) {
            ShowHelpAndExit(HelpText, HELP_TEXT_ROWS, 0x40, 1);
        }
    }

    int iniValue = 0;
    if (FileExists(request.iniFile) && IniReadBool(request.iniFile, "Config", "CGIHelp", &iniValue) == 1) {
        request.cgiHelp = iniValue != 0;
    }
    if (request.runMode == RunMode::Cgi) {
        LoadQueryItems();
    }

    if (argc >= 2 || QueryItemCount() > 1) {
        request.dateValid = false;
        if (request.runMode == RunMode::Cgi) {
            request.commandText = QueryItemAt(1);
            ReadQueryOptions(request);
        } else {
            request.commandText = argv[1];
        }
        if (request.commandText != nullptr && request.commandText[0] != '\0') {
            const char* command = request.commandText;
            if (EqualsNoCase(command, "random")) {
                request.wantRandom = true;
            }
            if (EqualsNoCase(command, "version")) {
                request.wantVersion = true;
            } else if (EqualsNoCase(command, "time")) {
                request.wantTime = true;
            } else if (EqualsNoCase(command, "date")) {
                request.wantDate = true;
            }
            ReadTargetDate(&request);
        }
    }

    bool somethingToShow = request.dateValid || request.wantRandom || request.wantTime || request.wantVersion;
    if (!somethingToShow && request.runMode != RunMode::SelfTest && !request.wantDate) {
        if (request.runMode == RunMode::Cgi) {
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

    if (request.wantDate) {
        // The date needs no computation: the value stays 0.
    } else if (request.wantRandom) {
        RandomValue(&request);
    } else if (request.wantVersion) {
        DrawVersionStrip(request);
    } else {
        CountDays(&request);
    }
    ConvertToUnit(&request);

    if (request.runMode == RunMode::Console) {
        ShowCountBox(request);
    } else if (request.wantTime) {
        DrawTimeStrip(request);
    } else if (request.wantDate) {
        DrawDateStrip(request);
    } else {
        DrawNumberStrip(request);
    }
    StdoutFlush();
    return 0;
}
