# The bins' own rules as the tool shows them: the automatic layout on data
# whose minimum sits on a step, whole numbers, --closed left and the note on
# values that lie on an edge. Included from CMakeLists.txt, where
# xelo_hist_case and ${dir} are defined.
target_sources(test_xelo_hist_units PRIVATE ${dir}/test_bins.cpp)

# A minimum of 0 on a step: the first bin is [0, 2], none below it.
xelo_hist_case(auto_min_on_step STATUS 0 ARGS --ascii INPUT ${dir}/zeros_first.txt
               STDOUT "^\\[0, 2\\]   4 ")
# Dice: one bin per face, none empty between them.
xelo_hist_case(auto_whole_numbers STATUS 0 ARGS --format csv ${dir}/dice.txt
               STDOUT "^lower,upper,count,kind\n0.5,1.5,[0-9]+,bin\n1.5,2.5,[0-9]+,bin\n2.5,3.5,[0-9]+,bin\n3.5,4.5,[0-9]+,bin\n4.5,5.5,[0-9]+,bin\n5.5,6.5,[0-9]+,bin\n-inf,0.5,0,below\n")
# Hours on whole edges: numpy's bins with --closed left, a note without.
xelo_hist_case(closed_left_hours STATUS 0
               ARGS --range 0:24 --bins 24 --closed left --ascii ${dir}/hours.txt
               STDOUT "^\\[0, 1\\)    1 .*\n\\[23, 24\\]  1 [^\n]*\n\n< 0       0\n> 24      0\n")
xelo_hist_case(closed_left_csv STATUS 0
               ARGS --edges 0,12,24 --closed left --format csv ${dir}/hours.txt
               STDOUT "^lower,upper,count,kind\n0,12,12,bin\n12,24,12,closed\n-inf,0,0,below\n")
xelo_hist_case(on_edge_note STATUS 0 ARGS --range 0:24 --bins 24 --format csv ${dir}/hours.txt
               STDOUT "\n23,24,0,bin\n-inf,0,1,below\n"
               WARN "^xelo-hist: note: 24 values lie exactly on an edge; bins are \\(a, b\\]; --closed left counts them in the bin above, as numpy does\n$")
# The last edge is no matter (both rules close it), and below 1 % on an edge
# there is no note (a run with a note fails on standard error); at 1 % there is.
xelo_hist_case(on_edge_last STATUS 0 ARGS --edges 0.5,23 --stats --format json ${dir}/hours.txt
               STDOUT "\"closed\": \"right\"")
xelo_hist_case(on_edge_rare STATUS 0 ARGS --edges 1,2 --format csv ${dir}/one_in_200.txt
               STDOUT "\n1,2,0,bin\n")
xelo_hist_case(on_edge_one_percent STATUS 0 ARGS --edges 1,2 --format csv ${dir}/two_in_200.txt
               STDOUT "\n1,2,0,bin\n" WARN "^xelo-hist: note: 2 values lie exactly")
xelo_hist_case(on_edge_note_stats STATUS 0 ARGS --edges 0,6,12,18,24 --stats --format json ${dir}/hours.txt
               STDOUT "\"counts\": \\[6, 6, 6, 5\\]"
               WARN "^xelo-hist: note: 4 values lie exactly on an edge;")
xelo_hist_case(closed_bad STATUS 2 ARGS --closed up ${dir}/hours.txt
               STDERR "^xelo-hist: --closed 'up': the closed end must be left")
# Whole numbers at both ends only: the fine steps stay.
xelo_hist_case(auto_whole_ends_only STATUS 0 ARGS --format csv ${dir}/quarters.txt
               STDOUT "^lower,upper,count,kind\n0,0.5,3,closed\n0.5,1,2,bin\n")
# With weights the share on an edge is by weight: 2 of 302 is below 1 %,
# 5 of 6 is not.
xelo_hist_case(on_edge_weighted_rare STATUS 0 ARGS --weights --edges 0,1,2 --format csv ${dir}/edge_weight_rare.txt
               STDOUT "^lower,upper,count,kind\n0,1,302,bin\n")
xelo_hist_case(on_edge_weighted STATUS 0 ARGS --weights --edges 0,1,2 --format csv ${dir}/edge_weight.txt
               STDOUT "^lower,upper,count,kind\n0,1,6,bin\n"
               WARN "^xelo-hist: note: 5 values lie exactly on an edge;")
