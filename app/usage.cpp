/*
 * Writes the console usage text and the web help page. PrintUsage writes a coloured banner,
 * flushes it, restores the console colour, then writes the syntax lines with the year range filled
 * in. PrintCgiHelpPage builds one HTML string, with the help body only when cgiHelp is true, and
 * passes it whole to SendHtmlAnswer.
 */
#include "app/usage.h"

#include <cstdio>
#include <string>

#include "app/request.h"
#include "cgi/answer.h"
#include "console/console.h"
#include "platform/platform.h"

// Bright white on red, the banner's colour.
static const uint16_t BANNER_COLOUR = 0x4F;

void PrintUsage() {
    SetConsoleColour(BANNER_COLOUR);
    StdoutWriteText("Zendal: v" ZENDAL_VERSION " (Win32-mode) - " ZENDAL_NOTICE " - /? for help \n\n");
    // The banner must be on the screen before the colour changes back.
    StdoutFlush();
    ResetConsoleColour();
    StdoutWriteText("Syntax is: Zendal.exe [yyyy/mm/dd]|[yyyymmdd]\n");
    StdoutPrintf("Valid date range is %i/01/01 to %i/12/12 (yyyy/mm/dd)\n", FIRST_TARGET_YEAR, LAST_TARGET_YEAR);
    StdoutWriteText("You can also enter a month/date combination as \"mm/dd\" or \"mmdd\"\n");
}

void PrintCgiHelpPage(bool cgiHelp) {
    std::string page = "<html>";
    if (cgiHelp) {
        char range[80];
        snprintf(range, sizeof range, "Valid range is %i/01/01 to %i/12/12 (yyyy/mm/dd)<br>\n", FIRST_TARGET_YEAR,
                 LAST_TARGET_YEAR);
        page +=
            "<head><title>Zendal: Help</title></head><body>"
            "<table bgcolor=\"#000000\" bordercolor=\"#808080\"><td>\n"
            "<font face=\"Arial\">\n"
            "<span style=\"background-color: rgb(0,0,255); color: rgb(255,255,255)\">\n"
            "<b>Zendal: v" ZENDAL_VERSION " (CGI-mode) - " ZENDAL_NOTICE "&nbsp<br><br></span></b>\n"
            "<font color=\"#C0C0C0\">\n"
            "Syntax is: /cgi-bin/Zendal.exe?yyyy/mm/dd<br>\n"
            "Syntax is: /cgi-bin/Zendal.exe?yyyymmdd<br>\n"
            "Syntax is: /cgi-bin/Zendal.exe?mmdd<br>\n"
            "Syntax is: /cgi-bin/Zendal.exe?mm/dd<br>\n"
            "Syntax is: /cgi-bin/Zendal.exe?mm/dd&option=value<br>\n"
            "Syntax is: /cgi-bin/Zendal.exe?date&option=value<br>\n"
            "Syntax is: /cgi-bin/Zendal.exe?time&option=value<br>\n"
            "Syntax is: /cgi-bin/Zendal.exe?random&option=value<br>\n"
            "Syntax is: /cgi-bin/Zendal.exe?version<br>\n"
            "<br>Use Zendal /? in a Windows console for more help and information<br>\n"
            "Or visit <a href=\"" ZENDAL_WEBSITE "\">" ZENDAL_WEBSITE "</a><br><br>\n";
        // The range sentence goes between the link lines and the month/day line.
        page += range;
        page +=
            "You can also enter a month/date combination as \"mm/dd\" or \"mmdd\"<br>\n"
            "<br></font></td></table></body>";
    }
    // The closing tag is always added, so when cgiHelp is false the answer is just an empty
    // "<html></html>" page.
    page += "</html>";
    SendHtmlAnswer(page);
}
