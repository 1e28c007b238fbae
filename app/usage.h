// The short usage lines of a console run and the HTML help page of a web
// request that carries no usable argument.
#ifndef ZENDAL_APP_USAGE_H
#define ZENDAL_APP_USAGE_H

// The coloured banner and three usage lines, on standard output.
void PrintUsage();

// The HTML help answer, with its body only when cgiHelp is true; flushed.
void PrintCgiHelpPage(bool cgiHelp);

#endif
