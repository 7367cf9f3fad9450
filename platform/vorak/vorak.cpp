#include <Vorak/vorak.h>
