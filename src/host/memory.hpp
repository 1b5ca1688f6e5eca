#pragma once
// Asks for the heap in transparent huge pages where the system offers them
// (Linux with glibc); elsewhere nothing. Call first in main.
void heapInLargePages();
