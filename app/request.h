// The one record of a run: how the program was started, what it was asked
// for, the target date and the value finally shown.
#ifndef ZENDAL_APP_REQUEST_H
#define ZENDAL_APP_REQUEST_H

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "cgi/answer.h"
#include "cgi/paths.h"
#include "cgi/query_items.h"
#include "util/stopwatch.h"

// The program's version, shown by the version picture and the banners.
#define ZENDAL_VERSION "1.13"
// The authorship notice of the banners and the help text.
#define ZENDAL_NOTICE "(c) 2026 The Zendal developers"
// The product's web address, in the help texts.
#define ZENDAL_WEBSITE "https://zendal.example.org/"

// The accepted years of a full target date.
constexpr int32_t FIRST_TARGET_YEAR = 2005;
constexpr int32_t LAST_TARGET_YEAR = 2035;

enum class RunMode { Console, Cgi, SelfTest };

enum class CountUnit { Days, Months, Years, Weeks };

// What a request asks for: the outcomes the entry chooses between.
//   Usage    nothing usable: the HTML help page, or the console usage lines
//   Count    a valid target date (or none given on a console): the day count
//   Random   the word "random", and every self-test: a random number
//   Version  the word "version": the version picture
//   Time     the word "time": the time strip (a console counts to the
//            partly read target instead)
//   Date     the word "date": the date strip (a console shows 0)
enum class Command { Usage, Count, Random, Version, Time, Date };

struct Request {
    RunMode runMode = RunMode::Console;
    bool showHelp = false;
    bool quiet = false;
    const char* commandText = nullptr;  // borrowed: a command-line word or a query item
    Command command = Command::Usage;
    CountUnit unit = CountUnit::Days;
    PictureFormat format = PictureFormat::Bmp;  // the "format" option
    const char* styleOption = nullptr;  // borrowed from queryItems: the raw "style" value
    int32_t targetYear = 2012;
    int32_t targetMonth = 12;
    int32_t targetDay = 25;
    int32_t value = 0;
    bool cgiHelp = true;
    char digitFolder[PATH_BUFFER_SIZE] = {};
    char styleFolder[PATH_BUFFER_SIZE] = {};
    // Where picture names start to be shown in an answer: the offset of
    // "digits\\" in digitFolder in a CGI run, so that visitors never see the
    // server's folders; 0 (the whole name) in the console runs.
    size_t shownNameFrom = 0;
    // A folder name did not fit its buffer: every picture counts as missing.
    bool folderTooLong = false;
    const char* iniFile = "zendal.ini";
    time_t startTime = 0;
    tm startLocal = {};
    Stopwatch stopwatch;
    // The query's items, owned by this request alone.
    QueryItems queryItems;
};

#endif
