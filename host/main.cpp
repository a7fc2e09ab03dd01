// Talmeris for the desktop: one window whose whole content is the page carried in the
// asset table.
#include "app/program.h"

int main(int argc, char** argv) {
  return talmeris::app::run_program(argc, argv, talmeris::assets::embedded_files());
}
