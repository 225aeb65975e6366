#pragma once
// A small manufacturer for the workstation and capacity tests: the statements of a script, run
// on a fresh customer database.
//
// Workstations (order number, productivity, working time per day):
//   1 Corte     order 1,  80 %, 08:00:00  labour 2500 + 1900 (an indirect 1000 left out), a CIF
//                                         fixed cost only; 2 operators and 1 helper
//   2 Montagem  order 3, 100 %, 08:48:00  no direct labour, CDF 1000 + 760 (a CIF 500 left out);
//                                         one employee, a supervisor
//   3 Parada    order 2,   0 %, no time   nothing at all
//   4 Acabamento order 50, 100 %, 08:30:00
// Pieces and their processes (measured time):
//   1 Lateral   process 11 at Corte 00:01:00
//   2           no processes
//   3 Tampo     processes 31 and 32 at Montagem 00:02:00 and 00:03:00, 33 at Corte 00:01:00
//   4 Gabarito  process 41 at Corte 00:00:00, 42 at Parada 00:00:00
//   5 (a description of 71 characters, 74 bytes) process 51 at Acabamento 00:03:00
// Three stale matrix rows move the matrix's identity past 1.

namespace tarvento::formulas::test {

inline constexpr const char* kCapacityScript = R"(
insert into CUSTOCOMPLEMENTOS (DIASUTEIS_CUSTOCOMPLEMENTOS) values (22);
insert into CARGO (ID_CARGO, DESC_CARGO, TIPO_CARGO) values (1, 'Operador', 1);
insert into CARGO (ID_CARGO, DESC_CARGO, TIPO_CARGO) values (2, 'Ajudante', 2);
insert into CARGO (ID_CARGO, DESC_CARGO, TIPO_CARGO) values (3, 'Supervisor', 3);
insert into POSTOTRABALHO (ID_POSTOTRABALHO, DESC_POSTOTRABALHO, IDORDEM_POSTOTRABALHO,
  PERPRODUTIVIDADE_POSTOTRABALHO, HORASTRABALHO_POSTOTRABALHO) values (1, 'Corte', 1, 80, '08:00:00');
insert into POSTOTRABALHO (ID_POSTOTRABALHO, DESC_POSTOTRABALHO, IDORDEM_POSTOTRABALHO,
  PERPRODUTIVIDADE_POSTOTRABALHO, HORASTRABALHO_POSTOTRABALHO) values (2, 'Montagem', 3, 100, '08:48:00');
insert into POSTOTRABALHO (ID_POSTOTRABALHO, DESC_POSTOTRABALHO, IDORDEM_POSTOTRABALHO,
  PERPRODUTIVIDADE_POSTOTRABALHO) values (3, 'Parada', 2, 0);
insert into POSTOTRABALHO (ID_POSTOTRABALHO, DESC_POSTOTRABALHO, IDORDEM_POSTOTRABALHO,
  PERPRODUTIVIDADE_POSTOTRABALHO, HORASTRABALHO_POSTOTRABALHO) values (4, 'Acabamento', 50, 100, '08:30:00');
insert into FUNCIONARIO (POSTOTRABALHO_FUNCIONARIO, CARGO_FUNCIONARIO, TIPOCUSTO_FUNCIONARIO,
  TOTALCUSTO_FUNCIONARIO) values (1, 1, 0, 2500);
insert into FUNCIONARIO (POSTOTRABALHO_FUNCIONARIO, CARGO_FUNCIONARIO, TIPOCUSTO_FUNCIONARIO,
  TOTALCUSTO_FUNCIONARIO) values (1, 1, 0, 1900);
insert into FUNCIONARIO (POSTOTRABALHO_FUNCIONARIO, CARGO_FUNCIONARIO, TIPOCUSTO_FUNCIONARIO,
  TOTALCUSTO_FUNCIONARIO) values (1, 2, 1, 1000);
insert into FUNCIONARIO (POSTOTRABALHO_FUNCIONARIO, CARGO_FUNCIONARIO, TIPOCUSTO_FUNCIONARIO,
  TOTALCUSTO_FUNCIONARIO) values (2, 3, 1, 3000);
insert into CUSTFIXO (POSTOTRABALHO_CUSTFIXO, TIPO_CUSTFIXO, VLR_CUSTFIXO) values (1, 'CIF', 300);
insert into CUSTFIXO (POSTOTRABALHO_CUSTFIXO, TIPO_CUSTFIXO, VLR_CUSTFIXO) values (2, 'CDF', 1000);
insert into CUSTFIXO (POSTOTRABALHO_CUSTFIXO, TIPO_CUSTFIXO, VLR_CUSTFIXO) values (2, 'CDF', 760);
insert into CUSTFIXO (POSTOTRABALHO_CUSTFIXO, TIPO_CUSTFIXO, VLR_CUSTFIXO) values (2, 'CIF', 500);
insert into PECAS (ID_PECAS, DESC_PECAS) values (1, 'Lateral');
insert into PECAS (ID_PECAS, DESC_PECAS) values (2, 'Sem processos');
insert into PECAS (ID_PECAS, DESC_PECAS) values (3, 'Tampo');
insert into PECAS (ID_PECAS, DESC_PECAS) values (4, 'Gabarito');
insert into PECAS (ID_PECAS, DESC_PECAS)
  values (5, 'Porta de correr em MDF com proteção em laca fosca, puxador de alumínio');
insert into PECAS_PROCESSOS (ID_PECAS_PROCESSOS, PECAS_PECAS_PROCESSOS,
  POSTOTRABALHO_PECAS_PROCESSOS, TEMPOPROCESSO_PECAS_PROCESSOS) values (11, 1, 1, '00:01:00');
insert into PECAS_PROCESSOS (ID_PECAS_PROCESSOS, PECAS_PECAS_PROCESSOS,
  POSTOTRABALHO_PECAS_PROCESSOS, TEMPOPROCESSO_PECAS_PROCESSOS) values (31, 3, 2, '00:02:00');
insert into PECAS_PROCESSOS (ID_PECAS_PROCESSOS, PECAS_PECAS_PROCESSOS,
  POSTOTRABALHO_PECAS_PROCESSOS, TEMPOPROCESSO_PECAS_PROCESSOS) values (32, 3, 2, '00:03:00');
insert into PECAS_PROCESSOS (ID_PECAS_PROCESSOS, PECAS_PECAS_PROCESSOS,
  POSTOTRABALHO_PECAS_PROCESSOS, TEMPOPROCESSO_PECAS_PROCESSOS) values (33, 3, 1, '00:01:00');
insert into PECAS_PROCESSOS (ID_PECAS_PROCESSOS, PECAS_PECAS_PROCESSOS,
  POSTOTRABALHO_PECAS_PROCESSOS, TEMPOPROCESSO_PECAS_PROCESSOS) values (41, 4, 1, '00:00:00');
insert into PECAS_PROCESSOS (ID_PECAS_PROCESSOS, PECAS_PECAS_PROCESSOS,
  POSTOTRABALHO_PECAS_PROCESSOS, TEMPOPROCESSO_PECAS_PROCESSOS) values (42, 4, 3, '00:00:00');
insert into PECAS_PROCESSOS (ID_PECAS_PROCESSOS, PECAS_PECAS_PROCESSOS,
  POSTOTRABALHO_PECAS_PROCESSOS, TEMPOPROCESSO_PECAS_PROCESSOS) values (51, 5, 4, '00:03:00');
insert into CAPACPRODUTIVA (ITEM_CAPACPRODUTIVA) values ('antiga 1');
insert into CAPACPRODUTIVA (ITEM_CAPACPRODUTIVA) values ('antiga 2');
insert into CAPACPRODUTIVA (ITEM_CAPACPRODUTIVA) values ('antiga 3');
)";

}  // namespace tarvento::formulas::test
