/* A loadable library without the resident program's entry. */
int vtrl_not_the_entry(void) { return 0; }
